/*
 * Closes POSIX descriptors for FileHandle.
 */
#include "launcher-core/os/file_handle.hpp"

#include <unistd.h>

namespace kestrelvane {

void FileHandle::close(std::intptr_t native) noexcept {
    // A negative value, such as the -1 of a moved-from handle, owns nothing and is skipped.
    if (native >= 0) ::close(static_cast<int>(native));
}

}  // namespace kestrelvane
