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

// A new file opened for writing only (created, or truncated if present), closed when the writer
// goes away. Unbuffered: every write goes to the system.
//
// The writer holds its file from creation until it is closed, so that another process's
// remove_unless_held passes it by: on POSIX through an advisory lock (flock) of its own open
// file, on Windows by refusing others the right to delete it. A file whose writer has gone,
// with its process or without, is held no more. Others may read it meanwhile.
class FileWriter {
public:
    [[nodiscard]] static std::expected<FileWriter, IoError> create(const std::filesystem::path& path,
                                                                   FileContent content);

    // Writes all of `bytes`, or fails.
    [[nodiscard]] std::expected<void, IoError> write_all(std::span<const char> bytes);

    // Gives the file the read, write and execute bits of `model`, and its owner's reading and
    // writing, when `model` itself is a regular file (a link is not followed), so that a file put
    // in another's place may be used as the old one could, and checked and swept as the
    // launcher's own. Otherwise, and on Windows, whose files have no such bits, the file keeps
    // those it was created with. Fails when `model` cannot be examined (is not there).
    [[nodiscard]] std::expected<void, IoError> take_permission_bits_of(const std::filesystem::path& model);

    // Commits what was written, and the bits, to the storage device, so that a later rename
    // cannot outlive the data it names after a crash. Works whatever bits the file has now.
    [[nodiscard]] std::expected<void, IoError> sync();

    // Renames the file over `target`, replacing a file that is there, in one step. The writer
    // holds the file, now under its new name, until it goes away.
    [[nodiscard]] std::expected<void, IoError> replace(const std::filesystem::path& target);

    // Closes the file and removes it. A removal that fails is no failure.
    void remove() &&;

private:
    FileWriter(FileHandle handle, std::filesystem::path path) : handle_(std::move(handle)), path_(std::move(path)) {}

    FileHandle handle_;
    std::filesystem::path path_;
};

// Whether a failed replace was refused for lack of permission, as a running executable refuses
// on Windows (access denied), rather than failing for another reason: on POSIX EACCES and EPERM.
// A Windows sharing violation is not such a refusal.
[[nodiscard]] bool is_permission_denied_error(const IoError& error);

// Removes the file at `path` unless a live FileWriter, of this process or another, holds it.
// A folder is left alone, and so is a file that cannot be examined for a holder. On POSIX a file
// whose bits deny its owner both reading and writing, which no live writer's file does, gets
// them back from its owner to be examined. Tells whether the file was removed.
bool remove_unless_held(const std::filesystem::path& path);

}  // namespace kestrelvane
