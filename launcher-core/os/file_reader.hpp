#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// A file opened for reading only, closed when the reader goes away. Errors carry the system's
// own error code, so that messages read the same as every other OS error of the program.
class FileReader {
public:
    [[nodiscard]] static std::expected<FileReader, IoError> open(const std::filesystem::path& path);

    // Reads up to buffer.size() bytes; 0 means end of file.
    [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> buffer);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

private:
    // A file descriptor on POSIX, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) when closed.
    explicit FileReader(std::intptr_t handle) : handle_(handle) {}
    void close() noexcept;

    std::intptr_t handle_ = -1;
};

}  // namespace kestrelvane
