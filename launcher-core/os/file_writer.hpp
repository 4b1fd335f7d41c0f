#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/io_error.hpp"
#include "launcher-core/os/real_folder.hpp"
#include "launcher-core/os/target_folder.hpp"

namespace kestrelvane {

// What a new file holds. On POSIX a new program is put in place with the execute bits that the
// umask allows, so that it can be started; Windows keeps no such bits, so there both are alike.
enum class FileContent { Data, Program };

// A new file opened for writing only (created, or truncated if present) in a held folder, closed
// when the writer goes away. Unbuffered: every write goes to the system. On POSIX it is created
// readable and writable by its owner alone, so that no other user can read what it receives
// before it is in place, and gets the bits it is to keep there from take_final_bits_for.
// Windows keeps no such bits: the file has what its folder's access list gives it.
//
// The writer holds its file from creation until it is closed, so that another process's
// remove_unless_held passes it by: on POSIX through an advisory lock (flock) of its own open
// file, on Windows by refusing others the right to delete it. A file whose writer has gone,
// with its process or without, is held no more. Others may read it meanwhile. The writer holds
// its folder too: the file is created, renamed and removed in that one folder.
class FileWriter {
public:
    // The file `name` in `folder`.
    [[nodiscard]] static std::expected<FileWriter, IoError> create(const RealFolder& folder,
                                                                   const std::filesystem::path& name,
                                                                   FileContent content);

    // Writes all of `bytes`, or fails.
    [[nodiscard]] std::expected<void, IoError> write_all(std::span<const char> bytes);

    // Gives the file the bits that it is to have in the place of `name` in `folder` (POSIX): when
    // that is a regular file (a link is not followed), its read, write and execute bits and its
    // owner's reading and writing, so that a file put in another's place may be used as the old
    // one could, and checked and swept as the launcher's own; otherwise those that a new file of
    // its content would have been given in its folder: what the umask, or the folder's default
    // access list, leaves of 0666, or of 0777 for a program. Windows, whose files
    // have no such bits, changes nothing. Fails when the target cannot be examined for another
    // reason than that it is not there, and then leaves the bits as they were.
    [[nodiscard]] std::expected<void, IoError> take_final_bits_for(const TargetFolder& folder,
                                                                   const std::filesystem::path& name);

    // Commits what was written, and the bits, to the storage device, so that a later rename
    // cannot outlive the data it names after a crash. Works whatever bits the file has now.
    [[nodiscard]] std::expected<void, IoError> sync();

    // Renames the file from its folder to `name` in `folder`, replacing a file that is there, in
    // one step. The writer holds the file, now under its new name, until it goes away; remove
    // then removes nothing.
    [[nodiscard]] std::expected<void, IoError> replace(const TargetFolder& folder, const std::filesystem::path& name);

    // Closes the file and removes it from its folder. A removal that fails is no failure.
    void remove() &&;

private:
    FileWriter(FileHandle handle, RealFolder folder, std::filesystem::path name, FileContent content)
        : handle_(std::move(handle)), folder_(std::move(folder)), name_(std::move(name)), content_(content) {}

    FileHandle handle_;
    RealFolder folder_;
    std::filesystem::path name_;  // in folder_; empty once renamed out of it
    FileContent content_;
};

// Whether a failed replace was refused for lack of permission, as a running executable refuses
// on Windows (access denied), rather than failing for another reason: on POSIX EACCES and EPERM.
// A Windows sharing violation is not such a refusal.
[[nodiscard]] bool is_permission_denied_error(const IoError& error);

// Removes the file `name` of `folder` unless a live FileWriter, of this process or another, holds
// it. A folder is left alone, and so is a file that cannot be examined for a holder. On POSIX a
// file whose bits deny its owner both reading and writing, which no live writer's file does,
// gets them back from its owner to be examined. Tells whether the file was removed.
bool remove_unless_held(const RealFolder& folder, const std::filesystem::path& name);

}  // namespace kestrelvane
