/*
 * Decides whether anyone but a given user and root can change a folder, by walking from / down one
 * part at a time. Each part is opened beneath the previous descriptor with O_NOFOLLOW, so a
 * symbolic link fails the open. The owner and mode of each folder opened are judged by
 * others_can_change.
 */
#include "webshell/detail/folder_trust.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace kestrelvane::webshell {

std::optional<std::string> others_can_change(const FolderFacts& facts, uid_t user) {
    if (facts.owner != user && facts.owner != 0) return fmt::format("is owned by user {}", facts.owner);
    // For example, /tmp with mode 01777 passes because it is sticky, while a folder with mode 0775
    // fails and is reported as mode 0775.
    if ((facts.mode & (S_IWGRP | S_IWOTH)) != 0 && (facts.mode & S_ISVTX) == 0)
        return fmt::format("may be written by group or others and is not sticky (mode {:04o})", facts.mode & 07777);
    return std::nullopt;
}

namespace {

// One folder of the way, opened without following a link, so that what is judged is what the
// next step opens beneath.
class OpenFolder {
public:
    OpenFolder(int at, const char* name) : fd_(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFolder& operator=(OpenFolder&& other) noexcept {
        // Swapping hands the old descriptor to the moved-from object, whose destructor closes it.
        std::swap(fd_, other.fd_);
        return *this;
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

std::expected<void, std::string> judge(const OpenFolder& folder, const std::filesystem::path& path, uid_t user) {
    struct stat facts {};
    // When openat failed, fd_ is -1 and errno still holds its cause for the message.
    if (folder.fd() < 0 || ::fstat(folder.fd(), &facts) != 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    if (auto doubt = others_can_change({facts.st_uid, facts.st_mode}, user))
        return std::unexpected(fmt::format("{} {}", path.string(), *doubt));
    return {};
}

}  // namespace

std::expected<void, std::string> only_user_can_change(const std::filesystem::path& folder, uid_t user) {
    if (!folder.is_absolute()) return std::unexpected(fmt::format("{}: not an absolute path", folder.string()));
    std::filesystem::path way = "/";
    OpenFolder current(AT_FDCWD, "/");
    if (auto judged = judge(current, way, user); !judged) return judged;
    for (const auto& part : folder.relative_path()) {
        // A trailing slash yields an empty last part.
        if (part.empty()) continue;
        if (part == "." || part == "..")
            return std::unexpected(fmt::format("{}: not a path without . and ..", folder.string()));
        way /= part;
        OpenFolder next(current.fd(), part.c_str());
        if (auto judged = judge(next, way, user); !judged) return judged;
        // Keeping each judged folder open means the next openat resolves beneath it, not through a
        // path someone could swap.
        current = std::move(next);
    }
    return {};
}

}  // namespace kestrelvane::webshell
