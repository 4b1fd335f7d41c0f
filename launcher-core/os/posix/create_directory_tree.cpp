#include "launcher-core/os/create_directory_tree.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

namespace {

// The folder `name` in `parent`, made first when it is not there.
std::expected<FileHandle, IoError> open_or_make(int parent, const char* name) {
    auto opened = open_file(parent, name, O_RDONLY | O_DIRECTORY);
    if (opened || opened.error().os_code != ENOENT) return opened;
    // Another process may make it meanwhile: that one serves as well.
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return std::unexpected(IoError::from_os(errno));
    return open_file(parent, name, O_RDONLY | O_DIRECTORY);
}

}  // namespace

std::expected<TargetFolder, IoError> create_directory_tree(const std::filesystem::path& base,
                                                           const std::filesystem::path& relative) {
    auto folder = open_file(AT_FDCWD, base.c_str(), O_RDONLY | O_DIRECTORY);
    if (!folder) return std::unexpected(folder.error());
    for (const std::filesystem::path& name : relative) {
        if (name.empty()) continue;
        auto next = open_or_make(static_cast<int>(folder->native()), name.c_str());
        if (!next) return std::unexpected(next.error());
        folder = std::move(next);
    }
    return TargetFolder(std::move(*folder));
}

}  // namespace kestrelvane
