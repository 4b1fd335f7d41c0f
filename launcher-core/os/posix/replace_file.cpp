#include "launcher-core/os/replace_file.hpp"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace kestrelvane {

std::expected<void, IoError> replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // rename(2) replaces the target atomically within one file system.
    if (std::rename(source.c_str(), target.c_str()) == 0) return {};
    return std::unexpected(IoError::from_os(errno));
}

bool is_permission_denied_error(const IoError& error) {
    return error.os_code && (*error.os_code == EACCES || *error.os_code == EPERM);
}

std::expected<void, IoError> copy_permission_bits(const std::filesystem::path& model,
                                                  const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(model.c_str(), &info) != 0) return std::unexpected(IoError::from_os(errno));
    // Set-user-ID and the like stay behind: they belonged to the old content, not to new bytes.
    if (::chmod(file.c_str(), info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)
        return std::unexpected(IoError::from_os(errno));
    return {};
}

}  // namespace kestrelvane
