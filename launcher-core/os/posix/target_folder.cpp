/*
 * Reports device and inode numbers for the held folder itself or for one name in it, using fstat
 * on the held descriptor or fstatat relative to it.
 */
#include "launcher-core/os/target_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrelvane {

namespace {

FileIdentity identity_from(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> TargetFolder::identity() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_.native()), &info) != 0) return std::nullopt;
    return identity_from(info);
}

std::optional<FileIdentity> TargetFolder::identity_of(const std::filesystem::path& name) const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link report its own identity. Any failure, a missing name
    // included, gives none.
    if (::fstatat(static_cast<int>(handle_.native()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return identity_from(info);
}

}  // namespace kestrelvane
