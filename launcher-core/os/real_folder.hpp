#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Whether `path` itself is a real folder, as opposed to a link to one: a symbolic link, or on
// Windows any reparse point (a junction, say), is refused and not followed, and so is anything
// that is not a folder (the system's error for a file where a folder must be). The error tells
// which, or why `path` could not be examined (it is not there: is_missing_file_error).
[[nodiscard]] std::expected<void, IoError> check_real_folder(const std::filesystem::path& path);

// Creates the folder `path` and every missing ancestor, as create_directory_tree does, and then
// requires `path` to be a real folder (check_real_folder): one that stands there already as a
// link or a file is refused, not followed.
[[nodiscard]] std::expected<void, IoError> create_real_folder(const std::filesystem::path& path);

}  // namespace kestrelvane
