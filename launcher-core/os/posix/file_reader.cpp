#include "launcher-core/os/file_reader.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kestrelvane {

std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(IoError::from_os(errno));
    return FileReader(FileHandle(fd));
}

std::expected<std::size_t, IoError> FileReader::read(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_.native()), buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return std::unexpected(IoError::from_os(errno));
    }
}

}  // namespace kestrelvane
