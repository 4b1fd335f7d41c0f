/*
 * Checks relative paths from the configuration and the manifest under the Windows path model, then
 * resolves them to full paths that must lie inside a root. normalize_relative_path refuses
 * absolute, prefixed and ".." paths and joins the remaining names. check_normalized_path splits
 * that result again, and normalized_relative always runs the two in that order. ensure_within_root
 * and RootResolver then compare full paths. RootResolver forms the root's full path once, at
 * construction, and reports a failure there on each resolve call.
 */
#include "launcher-core/path_rules.hpp"

#include "launcher-core/os/full_path.hpp"
#include "launcher-core/os/path_text.hpp"
#include "launcher-core/text.hpp"
#include "launcher-core/try.hpp"
#include "launcher-core/windows_path.hpp"

namespace kestrelvane {

namespace {

// The input passes through lossy_utf8, so ill-formed bytes in a manifest path show as U+FFFD in
// the error instead of corrupting its text.
LauncherError invalid_path(std::string_view path, std::string reason) {
    return LauncherError::manifest_invalid_path(lossy_utf8(path), std::move(reason));
}

// Only the exact name ".." counts; names such as "..." or ".x" are ordinary names here.
bool is_parent(std::string_view name) { return name == ".."; }

}  // namespace

bool is_absolute_path(std::string_view path) { return is_windows_absolute(path); }

// Worked cases: "a/./b" gives "a\b", "\bin\x.exe" gives "bin\x.exe", "C:x" fails with a prefix
// error. "a/../b" fails with "path traversal" even though it would stay inside.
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
        // A later name that starts with a drive can replace what was built so far;
        // check_normalized_path catches that.
        append_windows_name(normalized, name);
    }
    return normalized;
}

// The error here carries the normalised text, not the caller's input.
Result<void> check_normalized_path(std::string_view normalized) {
    // Catches a name that began with a drive and replaced what was built before it (a/C:x).
    const auto parts = split_windows_path(normalized);
    if (parts.prefix != WindowsPrefix::none || parts.has_root)
        return std::unexpected(invalid_path(normalized, "absolute path"));
    for (const std::string_view name : parts.components)
        if (is_parent(name)) return std::unexpected(invalid_path(normalized, "path traversal"));
    return {};
}

namespace {

// Errors come in a fixed order: the root's full path first, then the candidate's, then
// containment. A root that cannot be resolved is reported as Io before any candidate is examined.
Result<std::filesystem::path> within_full_root(const std::expected<std::filesystem::path, IoError>& full_root,
                                               const std::filesystem::path& candidate) {
    if (!full_root) return std::unexpected(LauncherError::io(full_root.error()));
    auto full_candidate = full_path(candidate);
    if (!full_candidate) return std::unexpected(LauncherError::io(std::move(full_candidate).error()));
    // The comparison is component by component, so a sibling such as "game2" is not accepted as
    // lying inside "game".
    if (!full_path_within(*full_root, *full_candidate))
        return std::unexpected(
            LauncherError::manifest_invalid_path(path_text(candidate), "path escapes launcher directory"));
    return std::move(*full_candidate);
}

// An error from the first step carries the input; an error from the second carries the normalised
// path.
Result<std::string> normalized_relative(std::string_view relative) {
    std::string normalized = KV_TRY(normalize_relative_path(relative));
    KV_TRY(check_normalized_path(normalized));
    return normalized;
}

}  // namespace

// Forms the root's full path on every call; RootResolver avoids that repeated work.
Result<std::filesystem::path> ensure_within_root(const std::filesystem::path& root,
                                                 const std::filesystem::path& candidate) {
    return within_full_root(full_path(root), candidate);
}

Result<std::filesystem::path> resolve_under_root(const std::filesystem::path& root, std::string_view relative) {
    const std::string normalized = KV_TRY(normalized_relative(relative));
    // The text is validated before any filesystem call, so a refused path never reaches full_path.
    return ensure_within_root(root, join_under(root, normalized));
}

// Initialises from root_ rather than root, which has already been moved from; this depends on
// root_ being declared before full_root_.
RootResolver::RootResolver(std::filesystem::path root) : root_(std::move(root)), full_root_(full_path(root_)) {}

// The path text is checked before full_root_, so a refused path yields ManifestInvalidPath even
// when the root's full path could not be formed.
Result<std::filesystem::path> RootResolver::resolve(std::string_view relative) const {
    const std::string normalized = KV_TRY(normalized_relative(relative));
    if (!full_root_) return std::unexpected(LauncherError::io(full_root_.error()));
    // Reuses the cached full root instead of resolving root_ again.
    auto full_candidate = full_path_under(root_, *full_root_, normalized);
    if (!full_candidate) return std::unexpected(LauncherError::io(std::move(full_candidate).error()));
    if (!full_path_within(*full_root_, *full_candidate))
        return std::unexpected(LauncherError::manifest_invalid_path(path_text(join_under(root_, normalized)),
                                                                    "path escapes launcher directory"));
    return std::move(*full_candidate);
}

}  // namespace kestrelvane
