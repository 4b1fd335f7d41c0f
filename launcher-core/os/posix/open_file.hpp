#pragma once

// The open shared by the POSIX files of the seam.

#include <expected>

#include <sys/types.h>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// openat(folder, path, flags | O_CLOEXEC, mode), tried again when a signal interrupts it;
// AT_FDCWD as the folder for a path on its own.
[[nodiscard]] std::expected<FileHandle, IoError> open_file(int folder, const char* path, int flags, mode_t mode = 0);

}  // namespace kestrelvane
