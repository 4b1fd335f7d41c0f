#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Why a path holding a NUL character has no full path, in the words of the Windows interface that
// refuses it, on every platform alike.
inline constexpr std::string_view nul_in_path_text = "strings passed to WinAPI cannot contain NULs";

// The operating system's full path of `path`: absolute against the current folder, separators
// folded, "." and ".." resolved, without looking at the file system (no existence test, no link
// resolution). A trailing separator stays. On Windows this is GetFullPathNameW, which may also
// rewrite names by its own rules; a verbatim \\?\ path is taken unchanged. The empty path and a
// path holding a NUL character have no full path.
[[nodiscard]] std::expected<std::filesystem::path, IoError> full_path(const std::filesystem::path& path);

// `root` joined with a relative path made of names separated by "\" (or empty), using the
// native separator. An empty relative path yields the root with one trailing separator.
[[nodiscard]] std::filesystem::path join_under(const std::filesystem::path& root, std::string_view relative);

// full_path(join_under(root, relative)) where `full_root` is full_path(root) and `relative` is
// plain names separated by "\" (no empty, "." or ".." names, as normalize_relative_path leaves
// them). On POSIX the names are then simply appended to the full root, which takes no path apart.
[[nodiscard]] std::expected<std::filesystem::path, IoError> full_path_under(const std::filesystem::path& root,
                                                                            const std::filesystem::path& full_root,
                                                                            std::string_view relative);

// Whether the components of the full path `root` form a leading run of those of the full path
// `candidate`, under the platform's own path model. Not a text prefix test.
[[nodiscard]] bool full_path_within(const std::filesystem::path& root, const std::filesystem::path& candidate);

}  // namespace kestrelvane
