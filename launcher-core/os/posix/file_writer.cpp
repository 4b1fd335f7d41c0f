#include "launcher-core/os/file_writer.hpp"

#include <cerrno>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

namespace {

// Opens that lost their name to a sweep before they were held, in a row, before creation gives
// up. Each sweep removes a file once, so this takes as many sweeps, each of another process,
// meeting one creation.
constexpr int creation_attempts = 8;

constexpr mode_t owner_only = S_IRUSR | S_IWUSR;

int lock_file(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

int folder_fd(const RealFolder& folder) { return static_cast<int>(folder.handle().native()); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder` still names the open file `fd`: false once another process removed
// the name.
std::expected<bool, IoError> still_named(int fd, int folder, const char* name) {
    struct stat open_file_info {};
    struct stat named_info {};
    if (::fstat(fd, &open_file_info) != 0) return std::unexpected(IoError::from_os(errno));
    if (::fstatat(folder, name, &named_info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(IoError::from_os(errno));
    }
    return same_file(open_file_info, named_info);
}

bool is_access_denied(const std::expected<FileHandle, IoError>& file) {
    return !file && file.error().os_code == EACCES;
}

// Opens the file `name` in `folder`, not a link, in any way that serves for the lock. Bits may
// deny its owner reading (the folder's files are not only the launcher's: a user or another
// program may set them) and allow writing. A file that denies its owner both is no live
// writer's, which keeps them (take_final_bits_for), but may be left by a killed run: its owner
// gives them back, which only the owner may, and the lock still decides whether a writer holds
// it.
std::expected<FileHandle, IoError> open_for_lock(int folder, const char* name) {
    auto file = open_file(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (is_access_denied(file)) file = open_file(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!is_access_denied(file) || ::fchmodat(folder, name, owner_only, AT_SYMLINK_NOFOLLOW) != 0) return file;
    return open_file(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

// The process's file-mode creation mask. The system tells it only by setting another, which
// would change it for every thread meanwhile, or in the process's status; where that cannot be
// read, the mask that keeps a new file its owner's alone.
mode_t creation_mask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Umask:")) continue;
        try {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
        } catch (const std::exception&) {
            break;
        }
    }
    return 077;
}

// The bits that the system leaves of `requested` for a new file in `folder`: a default access
// list of the folder decides in the umask's place, through its owner, group-class (its mask, or
// else its owning group) and others' entries. Its stored form: a version number (2), then one
// entry of a tag, bits and an id per user or group, each little-endian.
mode_t new_file_bits(int folder, mode_t requested) {
    const ssize_t size = ::fgetxattr(folder, "system.posix_acl_default", nullptr, 0);
    if (size <= 0) return requested & ~creation_mask();
    std::vector<unsigned char> list(static_cast<std::size_t>(size));
    const ssize_t read = ::fgetxattr(folder, "system.posix_acl_default", list.data(), list.size());
    if (read < 4 || list[0] != 2) return requested & ~creation_mask();
    constexpr unsigned user_obj = 0x01, group_obj = 0x04, mask = 0x10, other = 0x20;
    mode_t owner_bits = 0, group_bits = 0, mask_bits = 0, other_bits = 0;
    bool has_mask = false;
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(read); at += 8) {
        const unsigned tag = static_cast<unsigned>(list[at]) | (static_cast<unsigned>(list[at + 1]) << 8);
        const mode_t bits = list[at + 2] & 07u;
        if (tag == user_obj) owner_bits = bits;
        if (tag == group_obj) group_bits = bits;
        if (tag == other) other_bits = bits;
        if (tag == mask) {
            mask_bits = bits;
            has_mask = true;
        }
    }
    return requested & ((owner_bits << 6) | ((has_mask ? mask_bits : group_bits) << 3) | other_bits);
}

}  // namespace

std::expected<FileWriter, IoError> FileWriter::create(const RealFolder& folder, const std::filesystem::path& name,
                                                      FileContent content) {
    // Its owner's alone until it is in place (take_final_bits_for); the umask may take more off.
    for (int attempt = 1;; ++attempt) {
        auto file = open_file(folder_fd(folder), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, owner_only);
        if (!file) return std::unexpected(file.error());
        const int fd = static_cast<int>(file->native());
        // A file system without such locks leaves the file unheld, and a sweep then cannot
        // take the lock either and passes the file by: the download goes on.
        if (lock_file(fd, LOCK_EX) != 0) return FileWriter(std::move(*file), folder, name, content);
        // Between the open and the lock, another run's sweep may have found the file unheld
        // and removed it: then the lock holds a file without a name, and a new one is made.
        const auto named = still_named(fd, folder_fd(folder), name.c_str());
        if (!named) return std::unexpected(named.error());
        if (*named) return FileWriter(std::move(*file), folder, name, content);
        if (attempt == creation_attempts) return std::unexpected(IoError::from_os(ENOENT));
    }
}

std::expected<void, IoError> FileWriter::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(static_cast<int>(handle_.native()), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_os(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

std::expected<void, IoError> FileWriter::take_final_bits_for(const TargetFolder& folder,
                                                             const std::filesystem::path& name) {
    struct stat info {};
    mode_t bits = new_file_bits(folder_fd(folder_), content_ == FileContent::Program ? 0777 : 0666);
    if (::fstatat(static_cast<int>(folder.handle().native()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link's own bits mean nothing, and its target's belong to another file; a device or
        // a folder has bits for what it is, not for a file's content: those of a new file.
        // Set-user-ID and the like stay behind: they belonged to the old content, not to new
        // bytes. The owner keeps reading and writing: the next run's check reads the file, and
        // a sweep must open a killed run's temporary file to learn that no writer holds it.
        if (S_ISREG(info.st_mode)) bits = (info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) | owner_only;
    } else if (errno != ENOENT) {
        return std::unexpected(IoError::from_os(errno));
    }
    if (::fchmod(static_cast<int>(handle_.native()), bits) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

std::expected<void, IoError> FileWriter::sync() {
    if (::fsync(static_cast<int>(handle_.native())) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

std::expected<void, IoError> FileWriter::replace(const TargetFolder& folder, const std::filesystem::path& name) {
    // rename(2) replaces the target atomically within one file system; from the held folder to
    // the held target folder, whatever now stands at either path. The lock belongs to the open
    // file, which keeps it under the new name until the writer closes it.
    if (::renameat(folder_fd(folder_), name_.c_str(), static_cast<int>(folder.handle().native()), name.c_str()) != 0)
        return std::unexpected(IoError::from_os(errno));
    name_.clear();
    return {};
}

void FileWriter::remove() && {
    // Removed while still held, so that no sweep meets it unheld in between.
    if (!name_.empty()) ::unlinkat(folder_fd(folder_), name_.c_str(), 0);
    handle_ = FileHandle(-1);
}

bool is_permission_denied_error(const IoError& error) {
    return error.os_code && (*error.os_code == EACCES || *error.os_code == EPERM);
}

bool remove_unless_held(const RealFolder& folder, const std::filesystem::path& name) {
    const int at = folder_fd(folder);
    // Not following a link: a link is no download's file, and goes at once.
    auto file = open_for_lock(at, name.c_str());
    if (!file) return file.error().os_code == ELOOP && ::unlinkat(at, name.c_str(), 0) == 0;
    const int fd = static_cast<int>(file->native());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    // A held file refuses the lock. Once the lock is ours, no writer holds the file; one that
    // opens the name meanwhile waits for the lock, and then finds the name gone.
    if (lock_file(fd, LOCK_EX | LOCK_NB) != 0) return false;
    // The name may have gone, and come back as another writer's file, since it was opened.
    const auto named = still_named(fd, at, name.c_str());
    return named && *named && ::unlinkat(at, name.c_str(), 0) == 0;
}

}  // namespace kestrelvane
