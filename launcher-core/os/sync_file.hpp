#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Commits the file's written content to the storage device.
[[nodiscard]] std::expected<void, IoError> sync_file(const std::filesystem::path& path);

}  // namespace kestrelvane
