#ifdef _WIN32

#include "launcher-core/os/replacement_hold.hpp"

#include <cstdint>

#include <windows.h>

namespace kestrelvane {

FileHandle hold_against_replacement(const std::filesystem::path& path) {
    // Reading counts for sharing, as attribute access alone does not; others may go on reading
    // and writing it.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace kestrelvane

#endif  // _WIN32
