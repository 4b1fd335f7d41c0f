#include "launcher-core/os/sync_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "launcher-core/os/file_handle.hpp"

namespace kestrelvane {

std::expected<void, IoError> sync_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(IoError::from_os(errno));
    const FileHandle file(fd);
    if (::fsync(fd) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

}  // namespace kestrelvane
