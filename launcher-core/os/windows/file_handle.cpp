/*
 * Closes a Windows handle that a FileHandle owns; -1 marks one that holds nothing.
 */
#ifdef _WIN32

#include "launcher-core/os/file_handle.hpp"

#include <windows.h>

namespace kestrelvane {

void FileHandle::close(std::intptr_t native) noexcept {
    if (native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native));
}

}  // namespace kestrelvane

#endif
