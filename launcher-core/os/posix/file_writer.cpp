#include "launcher-core/os/file_writer.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

namespace {

// Opens that lost their name to a sweep before they were held, in a row, before creation gives
// up. Each sweep removes a file once, so this takes as many sweeps, each of another process,
// meeting one creation.
constexpr int creation_attempts = 8;

int lock_file(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` still names the open file `fd`: false once another process removed the name.
std::expected<bool, IoError> still_named(int fd, const char* path) {
    struct stat open_file_info {};
    struct stat named_info {};
    if (::fstat(fd, &open_file_info) != 0) return std::unexpected(IoError::from_os(errno));
    if (::lstat(path, &named_info) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(IoError::from_os(errno));
    }
    return same_file(open_file_info, named_info);
}

bool is_access_denied(const std::expected<FileHandle, IoError>& file) {
    return !file && file.error().os_code == EACCES;
}

// Opens the file at `path`, not a link, in any way that serves for the lock. Bits may deny its
// owner reading (a file that took them from its model before the launcher kept the owner's) and
// allow writing. A file that denies its owner both is no live writer's, which keeps them
// (take_permission_bits_of), but may be left by a killed run: its owner gives them back, which
// only the owner may, and the lock still decides whether a writer holds it.
std::expected<FileHandle, IoError> open_for_lock(const char* path) {
    auto file = open_file(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (is_access_denied(file)) file = open_file(AT_FDCWD, path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!is_access_denied(file) || ::fchmodat(AT_FDCWD, path, S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0) return file;
    return open_file(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

std::expected<FileWriter, IoError> FileWriter::create(const std::filesystem::path& path, FileContent content) {
    // The system takes the umask (or a folder's default access list) off these.
    const mode_t mode = content == FileContent::Program ? 0777 : 0666;
    for (int attempt = 1;; ++attempt) {
        auto file = open_file(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        if (!file) return std::unexpected(file.error());
        const int fd = static_cast<int>(file->native());
        // A file system without such locks leaves the file unheld, and a sweep then cannot
        // take the lock either and passes the file by: the download goes on.
        if (lock_file(fd, LOCK_EX) != 0) return FileWriter(std::move(*file), path);
        // Between the open and the lock, another run's sweep may have found the file unheld
        // and removed it: then the lock holds a file without a name, and a new one is made.
        const auto named = still_named(fd, path.c_str());
        if (!named) return std::unexpected(named.error());
        if (*named) return FileWriter(std::move(*file), path);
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

std::expected<void, IoError> FileWriter::take_permission_bits_of(const std::filesystem::path& model) {
    struct stat info {};
    if (::lstat(model.c_str(), &info) != 0) return std::unexpected(IoError::from_os(errno));
    // A link's own bits mean nothing, and its target's belong to another file; a device or a
    // folder has bits for what it is, not for a file's content.
    if (!S_ISREG(info.st_mode)) return {};
    // Set-user-ID and the like stay behind: they belonged to the old content, not to new bytes.
    // The owner keeps reading and writing: the next run's check reads the file, and a sweep
    // must open a killed run's temporary file to learn that no writer holds it.
    const mode_t bits = (info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) | S_IRUSR | S_IWUSR;
    if (::fchmod(static_cast<int>(handle_.native()), bits) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

std::expected<void, IoError> FileWriter::sync() {
    if (::fsync(static_cast<int>(handle_.native())) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

std::expected<void, IoError> FileWriter::replace(const std::filesystem::path& target) {
    // rename(2) replaces the target atomically within one file system. The lock belongs to the
    // open file, which keeps it under the new name until the writer closes it.
    if (std::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(IoError::from_os(errno));
    path_ = target;
    return {};
}

void FileWriter::remove() && {
    // Removed while still held, so that no sweep meets it unheld in between.
    ::unlink(path_.c_str());
    handle_ = FileHandle(-1);
}

bool is_permission_denied_error(const IoError& error) {
    return error.os_code && (*error.os_code == EACCES || *error.os_code == EPERM);
}

bool remove_unless_held(const std::filesystem::path& path) {
    // Not following a link: a link is no download's file, and goes at once.
    auto file = open_for_lock(path.c_str());
    if (!file) return file.error().os_code == ELOOP && ::unlink(path.c_str()) == 0;
    const int fd = static_cast<int>(file->native());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    // A held file refuses the lock. Once the lock is ours, no writer holds the file; one that
    // opens the name meanwhile waits for the lock, and then finds the name gone.
    if (lock_file(fd, LOCK_EX | LOCK_NB) != 0) return false;
    // The name may have gone, and come back as another writer's file, since it was opened.
    const auto named = still_named(fd, path.c_str());
    return named && *named && ::unlink(path.c_str()) == 0;
}

}  // namespace kestrelvane
