#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// The length that the file system records for `path`, following symbolic links. Any kind of
// entry has one (a directory's is whatever the system reports), so only a failed lookup fails.
[[nodiscard]] std::expected<std::uint64_t, IoError> file_length(const std::filesystem::path& path);

}  // namespace kestrelvane
