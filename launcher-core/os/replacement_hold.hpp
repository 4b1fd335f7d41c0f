#pragma once

#include <filesystem>

#include "launcher-core/os/file_handle.hpp"

namespace kestrelvane {

// Keeps others from renaming a file over the file `path`, and from renaming or removing it, for
// as long as the returned handle is open: on Windows the file is opened without delete sharing,
// which all of them need, and a replacing rename then fails with access denied. POSIX has no
// such hold: none is taken there (the handle is -1). A file that cannot be opened is not held.
[[nodiscard]] FileHandle hold_against_replacement(const std::filesystem::path& path);

}  // namespace kestrelvane
