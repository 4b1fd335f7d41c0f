#include "launcher-core/paths/path_rules.hpp"

#include <utility>

#include "launcher-core/os/full_path.hpp"
#include "launcher-core/os/name_change.hpp"
#include "launcher-core/os/path_text.hpp"
#include "launcher-core/text/ascii_case.hpp"
#include "launcher-core/text/text.hpp"
#include "launcher-core/text/windows_path.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

LauncherError invalid_path(std::string_view path, std::string reason) {
    return LauncherError::manifest_invalid_path(lossy_utf8(path), std::move(reason));
}

bool is_parent(std::string_view name) { return name == ".."; }

// normalize_relative_path and check_normalized_path accept a path that is not absolute and holds
// no such name: a "..", or one that begins with a drive (at the start a prefix, later one that
// replaces the names before it). Then its names are those that the normalised path joins.
bool is_refused_name(std::string_view name) { return is_parent(name) || starts_with_windows_drive(name); }

bool resolves(std::string_view relative) {
    if (is_windows_absolute(relative)) return false;
    for (std::string_view name = take_windows_component(relative, false); !name.empty();
         name = take_windows_component(relative, false))
        if (is_refused_name(name)) return false;
    return true;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return is_windows_absolute(path); }

Result<std::string> normalize_relative_path(std::string_view relative) {
    if (is_windows_absolute(relative)) return std::unexpected(invalid_path(relative, "absolute path"));
    const auto parts = split_windows_path(relative);
    // Only a drive without root (C:x) can stand here: every other prefix is absolute.
    if (parts.prefix != WindowsPrefix::none)
        return std::unexpected(invalid_path(relative, "prefix component not allowed"));
    // A root is dropped, so \bin\x.exe counts as relative to the root; "." is gone already.
    std::string normalized;
    normalized.reserve(relative.size());
    for (const std::string_view name : parts.components) {
        if (is_parent(name)) return std::unexpected(invalid_path(relative, "path traversal"));
        append_windows_name(normalized, name);
    }
    return normalized;
}

Result<void> check_normalized_path(std::string_view normalized) {
    // Catches a name that began with a drive and replaced what was built before it (a/C:x).
    const auto parts = split_windows_path(normalized);
    if (parts.prefix != WindowsPrefix::none || parts.has_root)
        return std::unexpected(invalid_path(normalized, "absolute path"));
    for (const std::string_view name : parts.components)
        if (is_parent(name)) return std::unexpected(invalid_path(normalized, "path traversal"));
    return {};
}

Result<void> check_names_kept(std::string_view relative) {
    for (std::string_view rest = relative, name = take_windows_component(rest, false); !name.empty();
         name = take_windows_component(rest, false))
        if (const auto change = system_name_change(name))
            return std::unexpected(invalid_path(relative, std::string(*change)));
    return {};
}

Result<void> check_has_name(std::string_view relative) {
    std::string_view rest = relative;
    if (take_windows_component(rest, false).empty()) return std::unexpected(invalid_path(relative, "empty path"));
    return {};
}

// The hash of the normalised text ("\" between the names), formed name by name.
// One walk: the manifest hashes every path.
std::size_t ResolvedPathHash::operator()(std::string_view path) const {
    if (is_windows_absolute(path)) return ascii_case_hash(path);
    std::size_t hash = ascii_case_hash_start;
    bool first = true;
    for (std::string_view rest = path, name = take_windows_component(rest, false); !name.empty();
         name = take_windows_component(rest, false)) {
        if (is_refused_name(name)) return ascii_case_hash(path);
        if (!std::exchange(first, false)) hash = ascii_case_hash("\\", hash);
        hash = ascii_case_hash(name, hash);
    }
    return hash;
}

bool ResolvedPathEqual::operator()(std::string_view a, std::string_view b) const {
    // Resolving depends on nothing that A to Z folding changes, so paths equal as written agree.
    const bool resolved = resolves(a);
    if (resolved != resolves(b)) return false;
    if (!resolved) return ascii_equal_ignoring_case(a, b);
    for (;;) {
        const std::string_view name_a = take_windows_component(a, false);
        const std::string_view name_b = take_windows_component(b, false);
        if (!ascii_equal_ignoring_case(name_a, name_b)) return false;
        if (name_a.empty()) return true;
    }
}

namespace {

Result<std::filesystem::path> within_full_root(const std::expected<std::filesystem::path, IoError>& full_root,
                                               const std::filesystem::path& candidate) {
    if (!full_root) return std::unexpected(LauncherError::io(full_root.error()));
    auto full_candidate = full_path(candidate);
    if (!full_candidate) return std::unexpected(LauncherError::io(std::move(full_candidate).error()));
    if (!full_path_within(*full_root, *full_candidate))
        return std::unexpected(
            LauncherError::manifest_invalid_path(path_text(candidate), "path escapes launcher directory"));
    return std::move(*full_candidate);
}

Result<std::string> normalized_relative(std::string_view relative) {
    std::string normalized = KV_TRY(normalize_relative_path(relative));
    KV_TRY(check_normalized_path(normalized));
    return normalized;
}

}  // namespace

Result<std::filesystem::path> ensure_within_root(const std::filesystem::path& root,
                                                 const std::filesystem::path& candidate) {
    return within_full_root(full_path(root), candidate);
}

Result<std::filesystem::path> resolve_under_root(const std::filesystem::path& root, std::string_view relative) {
    const std::string normalized = KV_TRY(normalized_relative(relative));
    return ensure_within_root(root, join_under(root, normalized));
}

RootResolver::RootResolver(std::filesystem::path root) : root_(std::move(root)), full_root_(full_path(root_)) {}

Result<std::filesystem::path> RootResolver::resolve(std::string_view relative) const {
    const std::string normalized = KV_TRY(normalized_relative(relative));
    if (!full_root_) return std::unexpected(LauncherError::io(full_root_.error()));
    auto full_candidate = full_path_under(root_, *full_root_, normalized);
    if (!full_candidate) return std::unexpected(LauncherError::io(std::move(full_candidate).error()));
    if (!full_path_within(*full_root_, *full_candidate))
        return std::unexpected(LauncherError::manifest_invalid_path(path_text(join_under(root_, normalized)),
                                                                    "path escapes launcher directory"));
    return std::move(*full_candidate);
}

}  // namespace kestrelvane
