#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// The full path of the running executable, exactly as the system gives it.
[[nodiscard]] std::expected<std::filesystem::path, IoError> executable_path();

}  // namespace kestrelvane
