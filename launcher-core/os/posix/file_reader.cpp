/*
 * Implements FileReader on POSIX over plain descriptors: each open function goes through open_file
 * and wraps the descriptor, status classifies the open file with fstat, and read retries
 * interrupted calls.
 */
#include "launcher-core/os/file_reader.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

namespace {

// Maps the file type bits of a stat mode to FileKind; any type not listed here becomes other.
FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISCHR(mode)) return FileKind::character_device;
    if (S_ISBLK(mode)) return FileKind::block_device;
    if (S_ISSOCK(mode)) return FileKind::socket;
    return FileKind::other;
}

}  // namespace

std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
    // A relative path is resolved against the current working folder (AT_FDCWD).
    auto handle = open_file(AT_FDCWD, path.c_str(), O_RDONLY);
    if (!handle) return std::unexpected(handle.error());
    return FileReader(std::move(*handle));
}

// O_NONBLOCK changes nothing for a regular file; it only keeps a FIFO without a writer (or a
// terminal) from holding the open, and nothing reads such a file afterwards.
std::expected<FileReader, IoError> FileReader::open_without_waiting(const std::filesystem::path& path) {
    auto handle = open_file(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK);
    if (!handle) return std::unexpected(handle.error());
    return FileReader(std::move(*handle));
}

std::expected<FileReader, IoError> FileReader::open_without_waiting_at(const FileHandle& folder, const char* relative) {
    // The held folder's descriptor is the base for `relative`; an absolute `relative` ignores it,
    // as openat does.
    auto handle = open_file(static_cast<int>(folder.native()), relative, O_RDONLY | O_NONBLOCK);
    if (!handle) return std::unexpected(handle.error());
    return FileReader(std::move(*handle));
}

std::expected<FileStatus, IoError> FileReader::status() const {
    struct stat info {};
    // fstat examines the file already open, so the answer cannot belong to another file put at the
    // same path since.
    if (::fstat(static_cast<int>(handle_.native()), &info) != 0) return std::unexpected(IoError::from_os(errno));
    return FileStatus{kind_of(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

std::expected<std::size_t, IoError> FileReader::read(std::span<std::byte> buffer) {
    for (;;) {
        // Asks for at most buffer.size() bytes; a short count is not end of file, only 0 is.
        const ssize_t count = ::read(static_cast<int>(handle_.native()), buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        // EINTR means a signal interrupted the call before any data came, so it is retried; every
        // other error ends the read.
        if (errno != EINTR) return std::unexpected(IoError::from_os(errno));
    }
}

}  // namespace kestrelvane
