#pragma once

// Opening a name relative to an open folder, shared by the Windows files of the seam.

#include <expected>
#include <string_view>

#include <windows.h>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// NtCreateFile of the one name `name` in the open folder `folder`: the name is looked up in that
// folder, not by a path, so that neither a rename of the folder nor its depth matters.
// `disposition` and `options` are NtCreateFile's (FILE_OPEN, FILE_OPEN_IF; FILE_DIRECTORY_FILE,
// FILE_OPEN_REPARSE_POINT, ...); the handle is synchronous.
[[nodiscard]] std::expected<FileHandle, IoError> open_relative(HANDLE folder, std::wstring_view name,
                                                               ACCESS_MASK access, ULONG share, ULONG disposition,
                                                               ULONG options);

// The system's error for an NTSTATUS.
[[nodiscard]] IoError nt_error(LONG status);

}  // namespace kestrelvane
