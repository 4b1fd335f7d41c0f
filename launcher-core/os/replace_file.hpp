#pragma once

#include <filesystem>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// Renames `source` over `target`, replacing a file that is there, in one step. Permission
// denied (a running executable on Windows, say): FileLocked; any other failure: ReplaceFailed.
// Both carry the target and the system's error text.
[[nodiscard]] Result<void> replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace kestrelvane
