#include "launcher-core/os/replace_file.hpp"

#include <cerrno>
#include <cstdio>

namespace kestrelvane {

Result<void> replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // rename(2) replaces the target atomically within one file system.
    if (std::rename(source.c_str(), target.c_str()) == 0) return {};
    const int code = errno;
    const std::string text = IoError::from_os(code).message();
    if (code == EACCES || code == EPERM) return std::unexpected(LauncherError::file_locked(target, text));
    return std::unexpected(LauncherError::replace_failed(target, text));
}

}  // namespace kestrelvane
