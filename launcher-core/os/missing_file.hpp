#pragma once

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Whether an error from opening a file means that the file is not there: on POSIX ENOENT and
// ENOTDIR (a folder on the way is missing or is a file); on Windows file not found, path not
// found, invalid drive, bad network path and bad network name.
[[nodiscard]] bool is_missing_file_error(const IoError& error);

}  // namespace kestrelvane
