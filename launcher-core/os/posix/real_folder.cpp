#include "launcher-core/os/real_folder.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <sys/stat.h>

#include "launcher-core/os/path_text.hpp"

namespace kestrelvane {

std::expected<void, IoError> check_real_folder(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_os(errno));
    if (S_ISLNK(info.st_mode))
        return std::unexpected(
            IoError::other(fmt::format("{} is a symbolic link, not a folder, and is not followed", path_text(path))));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_os(ENOTDIR));
    return {};
}

}  // namespace kestrelvane
