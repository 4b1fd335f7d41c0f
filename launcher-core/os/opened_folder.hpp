#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// A folder held open while many files under it are read. On POSIX a file under it is opened by
// its name relative to the folder, so the system looks up only those names and not every name
// of the folder's own path again for each file; on Windows, and for a path not under the
// folder or a folder that would not open, a file is opened by its full path.
class OpenedFolder {
public:
    // `full_path` as full_path() gives it.
    explicit OpenedFolder(const std::filesystem::path& full_path);

    // FileReader::open_without_waiting of the file at `full_path`.
    [[nodiscard]] std::expected<FileReader, IoError> open_file_without_waiting(
        const std::filesystem::path::string_type& full_path) const;

private:
    std::filesystem::path::string_type prefix_;  // the folder's full path and one separator
    FileHandle handle_{-1};
};

}  // namespace kestrelvane
