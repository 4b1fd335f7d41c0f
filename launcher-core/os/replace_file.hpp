#pragma once

#include <expected>
#include <filesystem>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Renames `source` over `target`, replacing a file that is there, in one step.
[[nodiscard]] std::expected<void, IoError> replace_file(const std::filesystem::path& source,
                                                        const std::filesystem::path& target);

// Whether a failed replace was refused for lack of permission, as a running executable refuses
// on Windows (access denied), rather than failing for another reason: on POSIX EACCES and EPERM.
// A Windows sharing violation is not such a refusal.
[[nodiscard]] bool is_permission_denied_error(const IoError& error);

// Gives `file` the read, write and execute bits of `model` (following links), so that a file put
// in another's place may be used as the old one could. Windows has no such bits: nothing to do.
[[nodiscard]] std::expected<void, IoError> copy_permission_bits(const std::filesystem::path& model,
                                                                const std::filesystem::path& file);

}  // namespace kestrelvane
