/*
 * Opens relative to a folder descriptor, always adding close-on-exec and retrying whenever a
 * signal interrupts the call.
 */
#include "launcher-core/os/posix/open_file.hpp"

#include <cerrno>

#include <fcntl.h>

namespace kestrelvane {

std::expected<FileHandle, IoError> open_file(int folder, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(folder, path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(IoError::from_os(errno));
    return FileHandle(fd);
}

}  // namespace kestrelvane
