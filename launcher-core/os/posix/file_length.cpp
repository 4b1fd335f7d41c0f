/*
 * Reads the length that the file system records for a path, through stat on POSIX.
 */
#include "launcher-core/os/file_length.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace kestrelvane {

std::expected<std::uint64_t, IoError> file_length(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows links, so a link gives its target's length; errno is taken at once, before any
    // other call can change it.
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_os(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace kestrelvane
