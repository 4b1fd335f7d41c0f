#include "launcher-core/os/real_folder.hpp"

#include <cerrno>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher-core/os/path_text.hpp"
#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

std::expected<RealFolder, IoError> RealFolder::open(const std::filesystem::path& path) {
    // The name itself, not what a link there names: its kind comes from this one opening, so
    // that nothing put there after the look can be taken for what was looked at.
    auto named = open_file(AT_FDCWD, path.c_str(), O_PATH | O_NOFOLLOW);
    if (!named) return std::unexpected(named.error());
    struct stat info {};
    if (::fstat(static_cast<int>(named->native()), &info) != 0) return std::unexpected(IoError::from_os(errno));
    if (S_ISLNK(info.st_mode))
        return std::unexpected(
            IoError::other(fmt::format("{} is a symbolic link, not a folder, and is not followed", path_text(path))));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(IoError::from_os(ENOTDIR));
    // The same folder, opened for use: a descriptor of the name alone cannot be read.
    auto folder = open_file(static_cast<int>(named->native()), ".", O_RDONLY | O_DIRECTORY);
    if (!folder) return std::unexpected(folder.error());
    return RealFolder(path, std::move(*folder));
}

std::vector<std::filesystem::path> RealFolder::names() const {
    std::vector<std::filesystem::path> names;
    // A listing of its own: the held descriptor's position is shared by every copy. The stream
    // owns the descriptor once it exists.
    const int fd = ::openat(static_cast<int>(handle().native()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

std::expected<FileReader, IoError> RealFolder::open_file_without_waiting(const std::filesystem::path& name) const {
    return FileReader::open_without_waiting_at(handle(), name.c_str());
}

}  // namespace kestrelvane
