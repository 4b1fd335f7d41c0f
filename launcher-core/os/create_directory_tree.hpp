#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"
#include "launcher-core/os/target_folder.hpp"

namespace kestrelvane {

// Opens the folder `relative` (names without "." or "..", or empty for `base` itself) under the
// existing folder `base`, creating each missing folder on the way, and holds it. Each name is
// opened relative to the folder opened before it, never by a path from `base`, so that the time
// it takes grows with the depth alone and every name is looked up in the folder that the one
// before it named. Links on the way are followed, as by a path. A file on the way fails with the
// system's error for a file where a folder must be.
[[nodiscard]] std::expected<TargetFolder, IoError> create_directory_tree(const std::filesystem::path& base,
                                                                         const std::filesystem::path& relative);

}  // namespace kestrelvane
