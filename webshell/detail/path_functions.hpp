#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelvane::webshell {

// The path module's functions: lexical, on the native path model, never touching the disk.

// "." for the empty path; "." and ".." folded, no trailing separator except the root's.
[[nodiscard]] std::string normalize_path(std::string_view path);
// Each part joined onto the ones before (an absolute part starts afresh), then normalised.
[[nodiscard]] std::string join_paths(const std::vector<std::string>& parts);
// The parts joined onto the folder, normalised: always absolute for an absolute folder.
[[nodiscard]] std::string resolve_paths(const std::vector<std::string>& parts, const std::filesystem::path& folder);
[[nodiscard]] std::expected<std::string, std::string> path_dirname(std::string_view path);
// Without the dot: "txt".
[[nodiscard]] std::expected<std::string, std::string> path_extname(std::string_view path);
// The last component; `suffix`, when the name ends with it and is longer, is cut off.
[[nodiscard]] std::expected<std::string, std::string> path_basename(std::string_view path, std::string_view suffix);
[[nodiscard]] bool path_is_absolute(std::string_view path);

}  // namespace kestrelvane::webshell
