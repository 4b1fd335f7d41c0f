/*
 * Turns a manifest's TOML text into a Manifest and checks it. parse_manifest reads the whole
 * document and maps it onto Manifest and FileEntry through the record descriptions below, then
 * runs validate_manifest. validate_manifest checks the version and the hash name, then each entry
 * in order for its path, its md5 text and a repeated path. The first failure ends the run and is
 * returned. Syntax and mapping failures become ManifestParseFailed, with line and column added
 * where the reader gives a position.
 */
#include "launcher-core/manifest.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "launcher-core/text.hpp"
#include "launcher-core/toml_mapping.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

// An entry lacking any of these three keys fails the whole mapping, so parse_manifest returns
// ManifestParseFailed.
const auto file_entry_record = record<FileEntry>("FileEntry",
    required_field("path", &FileEntry::path, string_value),
    required_field("size", &FileEntry::size, u64_value),
    required_field("md5", &FileEntry::md5, string_value));

// Only generated_at may be absent, leaving it empty; the other three keys are required.
const auto manifest_record = record<Manifest>("Manifest",
    required_field("manifest_version", &Manifest::manifest_version, i64_value),
    required_field("hash_algorithm", &Manifest::hash_algorithm, string_value),
    defaulted_field("generated_at", &Manifest::generated_at, optional_of(string_value)),
    required_field("files", &Manifest::files, sequence_of(file_entry_record)));

// Unlike the configuration's, the manifest's failure texts keep where the reader stopped: a
// publisher fixing a manifest of thousands of entries needs the entry, not only the complaint.
std::string with_position(std::string text, const toml::source_position& position) {
    if (position) text += fmt::format(" at line {} column {}", position.line, position.column);
    return text;
}

std::string syntax_failure_text(const MappingFailure& failure) { return with_position(failure.message, failure.position); }

// A key missing from the root table has no useful position: the root starts the document.
std::string mapping_failure_text(const MappingFailure& failure) {
    if (failure.key_path.empty()) return failure.message;
    return with_position(fmt::format("{} for key `{}`", failure.message, failure.key_path), failure.position);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Result<void> check_md5(const FileEntry& entry) {
    // Length is tested before content, so a 31-character value reports its length even if it also
    // holds non-hex characters.
    if (entry.md5.size() != 32)
        return std::unexpected(LauncherError::manifest_invalid_path(entry.path, "md5 hash must be 32 hex characters"));
    if (!std::ranges::all_of(entry.md5, is_hex_digit))
        return std::unexpected(LauncherError::manifest_invalid_path(entry.path, "md5 hash contains non-hex characters"));
    return {};
}

// Splits at "/" only, so "a\\..\\b" has no ".." segment here, while "a/../b" yields "a", "..", "b"
// and returns true at the second. On the last segment end is npos, and substr clamps the wrapped
// length to the rest of the text.
bool has_traversal_segment(std::string_view path) {
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        if (path.substr(start, end - start) == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace

// Mapping runs only on a document that parsed, and validation only on a manifest that mapped.
Result<Manifest> parse_manifest(std::string_view text) {
    const auto document = parse_toml(text);
    if (!document) return std::unexpected(LauncherError::manifest_parse_failed(syntax_failure_text(document.error())));
    auto manifest = manifest_record.read_table(*document);
    if (!manifest) return std::unexpected(LauncherError::manifest_parse_failed(mapping_failure_text(manifest.error())));
    KV_TRY(validate_manifest(*manifest));
    return std::move(*manifest);
}

Result<void> validate_manifest(const Manifest& manifest) {
    if (manifest.manifest_version != 1)
        return std::unexpected(LauncherError::manifest_unsupported_version(manifest.manifest_version));
    if (ascii_lower(manifest.hash_algorithm) != "md5")
        return std::unexpected(LauncherError::manifest_unsupported_hash(manifest.hash_algorithm));

    std::unordered_set<std::string> seen;
    // One slot per entry, since each path is inserted at most once.
    seen.reserve(manifest.files.size());
    for (const FileEntry& entry : manifest.files) {
        KV_TRY(check_manifest_path(entry.path));
        KV_TRY(check_md5(entry));
        // Only A to Z fold: other spellings of one file are the path rules' and screening's concern.
        if (!seen.insert(ascii_lower(entry.path)).second)
            return std::unexpected(LauncherError::manifest_duplicate_path(entry.path));
    }
    return {};
}

Result<void> check_manifest_path(const std::string& path) {
    if (path.empty()) return std::unexpected(LauncherError::manifest_invalid_path(path, "empty path"));
    // Both separators count as a root, so "\\a" is refused like "/a".
    const bool rooted = path.front() == '/' || path.front() == '\\';
    // The drive check searches the whole path, so "a/b:/c" is refused as absolute just as "C:/x"
    // is.
    if (rooted || path.find(":/") != std::string::npos || path.find(":\\") != std::string::npos)
        return std::unexpected(LauncherError::manifest_invalid_path(path, "absolute path"));
    if (has_traversal_segment(path))
        return std::unexpected(LauncherError::manifest_invalid_path(path, "path traversal"));
    return {};
}

}  // namespace kestrelvane
