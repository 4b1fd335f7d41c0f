/*
 * The path module's functions, worked out lexically on std::filesystem::path; the string results
 * pass through folded, and the name-taking functions first drop trailing separators, so "a/b/"
 * names "b".
 */
#include "webshell/detail/path_functions.hpp"

namespace kestrelvane::webshell {
namespace {

std::filesystem::path without_trailing_separators(std::string_view text) {
    std::filesystem::path path{std::string(text)};
    while (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

std::string folded(const std::filesystem::path& path) {
    if (path.empty()) return ".";
    // lexically_normal keeps a trailing separator ("a/b/" stays "a/b/"), so the loop below strips
    // it too.
    std::filesystem::path normal = path.lexically_normal();
    while (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal.empty() ? "." : normal.string();
}

std::filesystem::path joined(const std::vector<std::string>& parts) {
    std::filesystem::path path;
    // operator/= replaces the path when a part is absolute: joining "a" and "/b" gives "/b".
    for (const auto& part : parts) path /= part;
    return path;
}

}  // namespace

std::string normalize_path(std::string_view path) { return folded(std::filesystem::path{std::string(path)}); }

std::string join_paths(const std::vector<std::string>& parts) { return folded(joined(parts)); }

std::string resolve_paths(const std::vector<std::string>& parts, const std::filesystem::path& folder) {
    return folded(folder / joined(parts));
}

std::expected<std::string, std::string> path_dirname(std::string_view text) {
    const auto path = without_trailing_separators(text);
    if (!path.has_relative_path()) return std::unexpected("the path has no parent directory");
    const auto parent = path.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::expected<std::string, std::string> path_extname(std::string_view text) {
    const auto extension = without_trailing_separators(text).extension().string();
    // An extension of only "." (as in "a.") counts as none.
    if (extension.size() < 2) return std::unexpected("the path has no extension");
    return extension.substr(1);
}

std::expected<std::string, std::string> path_basename(std::string_view text, std::string_view suffix) {
    const auto path = without_trailing_separators(text);
    std::string name = path.has_relative_path() ? path.filename().string() : std::string();
    if (name.empty() || name == "." || name == "..") return std::unexpected("the path has no file name");
    // Cut only when the name is longer than the suffix: "a.txt" with ".txt" gives "a", ".txt"
    // stays ".txt".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    return name;
}

bool path_is_absolute(std::string_view path) { return std::filesystem::path{std::string(path)}.is_absolute(); }

}  // namespace kestrelvane::webshell
