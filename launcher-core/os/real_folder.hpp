#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// A real folder, checked once and then held open: what is done through it happens in the one
// folder that was checked, whatever is put at its path meanwhile. On POSIX its descriptor, to
// which files are created, renamed from and removed relative; on Windows a handle that refuses
// others delete sharing, so that the folder can be neither renamed nor removed, and so neither
// replaced, while it is held. Copies share the one hold, which ends with the last of them.
class RealFolder {
public:
    // The folder `path` itself: a symbolic link, or on Windows any reparse point (a junction,
    // say), is refused and not followed, and so is anything that is not a folder (the system's
    // error for a file where a folder must be). The error tells which, or why `path` could not
    // be opened (it is not there: is_missing_file_error).
    [[nodiscard]] static std::expected<RealFolder, IoError> open(const std::filesystem::path& path);

    // Creates the folder `path` and every missing ancestor when it is not there
    // (create_directory_tree), then opens it as open does: one that stands there already as a
    // link or a file is refused, not followed.
    [[nodiscard]] static std::expected<RealFolder, IoError> create(const std::filesystem::path& path);

    // The path it was opened by, which names it only while nothing else has been put there.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // The open folder: a descriptor on POSIX, a HANDLE on Windows.
    [[nodiscard]] const FileHandle& handle() const { return *handle_; }

    // The names of what the folder holds, without "." and ".."; none when it cannot be read.
    [[nodiscard]] std::vector<std::filesystem::path> names() const;

    // FileReader::open_without_waiting of the file `name` in the folder.
    [[nodiscard]] std::expected<FileReader, IoError> open_file_without_waiting(const std::filesystem::path& name) const;

private:
    RealFolder(std::filesystem::path path, FileHandle handle)
        : path_(std::move(path)), handle_(std::make_shared<const FileHandle>(std::move(handle))) {}

    std::filesystem::path path_;
    std::shared_ptr<const FileHandle> handle_;
};

}  // namespace kestrelvane
