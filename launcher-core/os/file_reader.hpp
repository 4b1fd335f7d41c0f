#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// A file opened for reading only, closed when the reader goes away. Errors carry the system's
// own error code, so that messages read the same as every other OS error of the program.
class FileReader {
public:
    [[nodiscard]] static std::expected<FileReader, IoError> open(const std::filesystem::path& path);

    // Reads up to buffer.size() bytes; 0 means end of file.
    [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> buffer);

private:
    explicit FileReader(FileHandle handle) : handle_(std::move(handle)) {}

    FileHandle handle_;
};

}  // namespace kestrelvane
