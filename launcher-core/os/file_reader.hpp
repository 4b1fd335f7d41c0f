#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

enum class FileKind { regular, directory, fifo, character_device, block_device, socket, other };

// What the open file is and the length the file system records for it.
struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t length = 0;
};

// A file opened for reading only, closed when the reader goes away. Errors carry the system's
// own error code, so that messages read the same as every other OS error of the program.
class FileReader {
public:
    [[nodiscard]] static std::expected<FileReader, IoError> open(const std::filesystem::path& path);

    // For a path that should name a regular file but may name anything: opening a FIFO or a
    // device does not wait for the other side, and `status` then tells what it is.
    [[nodiscard]] static std::expected<FileReader, IoError> open_without_waiting(const std::filesystem::path& path);

#ifndef _WIN32
    // The same for the file at `relative` under the open folder `folder`.
    [[nodiscard]] static std::expected<FileReader, IoError> open_without_waiting_at(const FileHandle& folder,
                                                                                    const char* relative);
#endif

    [[nodiscard]] std::expected<FileStatus, IoError> status() const;

    // Reads up to buffer.size() bytes; 0 means end of file.
    [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> buffer);

private:
    explicit FileReader(FileHandle handle) : handle_(std::move(handle)) {}

    FileHandle handle_;
};

}  // namespace kestrelvane
