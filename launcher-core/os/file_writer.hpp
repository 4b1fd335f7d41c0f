#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// What a new file holds. On POSIX a program is created with the execute bits that the umask
// allows, so that it can be started; Windows keeps no such bits, so there both are alike.
enum class FileContent { Data, Program };

// A file opened for writing only (created, or truncated if present), closed when the writer
// goes away. Unbuffered: every write goes to the system.
class FileWriter {
public:
    [[nodiscard]] static std::expected<FileWriter, IoError> create(const std::filesystem::path& path,
                                                                   FileContent content);

    // Writes all of `bytes`, or fails.
    [[nodiscard]] std::expected<void, IoError> write_all(std::span<const char> bytes);

    // Commits what was written to the storage device, so that a later rename cannot outlive
    // the data it names after a crash.
    [[nodiscard]] std::expected<void, IoError> sync();

private:
    explicit FileWriter(FileHandle handle) : handle_(std::move(handle)) {}

    FileHandle handle_;
};

}  // namespace kestrelvane
