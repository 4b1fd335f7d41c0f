#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Creates `path` and every missing ancestor; folders that exist already are fine.
[[nodiscard]] std::expected<void, IoError> create_directory_tree(const std::filesystem::path& path);

}  // namespace kestrelvane
