#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "launcher-core/error.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Relative paths from the configuration and the manifest follow the Windows path model on every
// OS: "\" and "/" both separate, drive, share, device and verbatim prefixes are recognised, and
// every ".." is refused. So one manifest behaves the same everywhere.

// True when `path` has both a prefix and a root in the Windows model (C:\x, C:/x, \\server\share\x,
// \\?\C:\x). \x and C:x are not absolute.
[[nodiscard]] bool is_absolute_path(std::string_view path);

// The relative path reduced to normal names joined by "\" (or empty), or ManifestInvalidPath
// ("absolute path", "prefix component not allowed", "path traversal") carrying the input.
[[nodiscard]] Result<std::string> normalize_relative_path(std::string_view relative);

// Walks a normalised path again: a prefix or root fails with "absolute path", a ".." with
// "path traversal", each carrying the normalised path.
[[nodiscard]] Result<void> check_normalized_path(std::string_view normalized);

// Refuses a relative path with a name that the system would not keep as written
// (system_name_change: on Windows a trailing space or dot, or a colon): ManifestInvalidPath with
// the reason, carrying the input. Screening applies it to manifest entries.
[[nodiscard]] Result<void> check_names_kept(std::string_view relative);

// Refuses a relative path that names no file, only separators and "." (./, .\): its resolved
// path would be the root itself. ManifestInvalidPath "empty path", carrying the input, as the
// manifest refuses the empty path. Screening applies it to manifest entries.
[[nodiscard]] Result<void> check_has_name(std::string_view relative);

// Hash and equality for relative paths compared in the form the launcher resolves them: the names
// that normalize_relative_path keeps, A to Z folded, so a.bin, ./a.bin and .\a.bin are one path.
// A path that the rules refuse resolves to no file and compares as written, A to Z folded. Neither
// makes a copy: the manifest keys every one of its paths this way.
struct ResolvedPathHash {
    [[nodiscard]] std::size_t operator()(std::string_view path) const;
};
struct ResolvedPathEqual {
    [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const;
};

// The full path of `candidate` if it lies inside the full path of `root` (component by
// component, not as a text prefix); ManifestInvalidPath "path escapes launcher directory"
// carrying the candidate otherwise; Io when a full path cannot be formed.
[[nodiscard]] Result<std::filesystem::path> ensure_within_root(const std::filesystem::path& root,
                                                               const std::filesystem::path& candidate);

// normalize, check, join onto the root with the native separator, ensure within the root.
[[nodiscard]] Result<std::filesystem::path> resolve_under_root(const std::filesystem::path& root,
                                                               std::string_view relative);

// resolve_under_root for many paths under one root, whose full path is then formed only once.
class RootResolver {
public:
    explicit RootResolver(std::filesystem::path root);

    [[nodiscard]] Result<std::filesystem::path> resolve(std::string_view relative) const;

private:
    std::filesystem::path root_;
    std::expected<std::filesystem::path, IoError> full_root_;
};

}  // namespace kestrelvane
