#include "launcher-core/os/file_writer.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

std::expected<FileWriter, IoError> FileWriter::create(const std::filesystem::path& path, FileContent content) {
    // The system takes the umask (or a folder's default access list) off these.
    const mode_t mode = content == FileContent::Program ? 0777 : 0666;
    auto file = open_file(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (!file) return std::unexpected(file.error());
    return FileWriter(std::move(*file));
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

std::expected<void, IoError> FileWriter::sync() {
    if (::fsync(static_cast<int>(handle_.native())) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

}  // namespace kestrelvane
