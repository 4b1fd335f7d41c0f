/*
 * Makes a path absolute by text alone: a relative path is put after the current directory, then
 * empty and "." names are dropped and each ".." removes the name before it. Apart from reading the
 * current directory, the file system is not consulted. join_under appends relative text to a root
 * and turns backslashes into slashes. full_path_under either folds that joined path through
 * full_path or appends the text to a root that is already full. full_path_within walks both paths
 * name by name to tell whether a candidate lies under a root.
 */
#include "launcher-core/os/full_path.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace kestrelvane {

std::expected<std::filesystem::path, IoError> full_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // Rejecting empty text here also keeps text.front() below from reading an empty string.
    if (text.empty()) return std::unexpected(IoError::other("cannot make an empty path absolute"));
    if (text.find('\0') != std::string::npos) return std::unexpected(IoError::other(std::string(nul_in_path_text)));

    std::string absolute;
    if (text.front() != '/') {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) return std::unexpected(IoError::from_os(error.value()));
        // Example: current directory "/home/a" and text "b/../c" give "/home/a/b/../c", which the
        // loop below folds to "/home/a/c".
        absolute = current.native() + "/" + text;
    } else {
        absolute = text;
    }

    // Lexical only: ".." drops the name before it even where that name is a link.
    std::vector<std::string_view> names;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        // find gives npos when no slash is left, and min clamps it to the size, so the last piece
        // is the whole remainder.
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view piece = rest.substr(0, end);
        // end + 1 also skips the slash; min stops the removal from going past the end on the last
        // piece.
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // A ".." at the top has nothing to drop, so "/.." folds to "/".
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(piece);
    }

    std::string result;
    result.reserve(absolute.size());
    for (const std::string_view name : names) {
        result.push_back('/');
        result.append(name);
    }
    // A trailing slash survives, so "/a/b/" stays "/a/b/"; when every name folds away, the result
    // is just "/".
    if (result.empty() || absolute.back() == '/') result.push_back('/');
    return std::filesystem::path(std::move(result));
}

std::filesystem::path join_under(const std::filesystem::path& root, std::string_view relative) {
    std::string joined = root.native();
    // An empty root leaves the relative text as the whole result.
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    for (const char c : relative) joined.push_back(c == '\\' ? '/' : c);
    return std::filesystem::path(std::move(joined));
}

std::expected<std::filesystem::path, IoError> full_path_under(const std::filesystem::path& root,
                                                              const std::filesystem::path& full_root,
                                                              std::string_view relative) {
    // The general way where the folding or the refusal of a NUL has work to do.
    if (relative.empty() || relative.find('\0') != std::string_view::npos || full_root.empty())
        return full_path(join_under(root, relative));
    // Here the relative text is appended as it stands, so none of its "." or ".." names is folded.
    std::string joined = full_root.native();
    joined.reserve(joined.size() + 1 + relative.size());
    // The check above guarantees full_root is not empty, so back() has a character to read.
    if (joined.back() != '/') joined.push_back('/');
    for (const char c : relative) joined.push_back(c == '\\' ? '/' : c);
    return std::filesystem::path(std::move(joined));
}

bool full_path_within(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    auto inner = candidate.begin();
    for (const auto& name : root) {
        // A trailing separator shows up as an empty last element.
        if (name.empty()) continue;
        while (inner != candidate.end() && inner->empty()) ++inner;
        // Names are compared whole, so root "/a/b" does not contain "/a/bc", but it does contain
        // "/a/b/c".
        if (inner == candidate.end() || *inner != name) return false;
        ++inner;
    }
    return true;
}

}  // namespace kestrelvane
