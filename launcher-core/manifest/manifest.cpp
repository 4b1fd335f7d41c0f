#include "launcher-core/manifest/manifest.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "launcher-core/manifest/manifest_pieces.hpp"
#include "launcher-core/parallel_for.hpp"
#include "launcher-core/paths/path_rules.hpp"
#include "launcher-core/text/md5_text.hpp"
#include "launcher-core/toml/toml_mapping.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

const auto file_entry_record = record<FileEntry>("FileEntry", required_field("path", &FileEntry::path, string_value),
                                                 required_field("size", &FileEntry::size, u64_value),
                                                 required_field("md5", &FileEntry::md5, string_value));

const auto files_reader = sequence_of(file_entry_record);

const auto manifest_record = record<Manifest>(
    "Manifest", required_field("manifest_version", &Manifest::manifest_version, i64_value),
    required_field("hash_algorithm", &Manifest::hash_algorithm, string_value),
    defaulted_field("generated_at", &Manifest::generated_at, optional_of(string_value)),
    required_field("files", &Manifest::files, files_reader));

// The top level of a manifest read in pieces: everything but `files`.
const auto manifest_head_record = record<Manifest>(
    "Manifest", required_field("manifest_version", &Manifest::manifest_version, i64_value),
    required_field("hash_algorithm", &Manifest::hash_algorithm, string_value),
    defaulted_field("generated_at", &Manifest::generated_at, optional_of(string_value)));

// About 700 entries a piece: the reader's document of one stays under half a megabyte.
constexpr std::size_t manifest_piece_bytes = 65'536;

// Threads beside the caller's that read pieces: four readers in all. Each reader holds a piece's
// document and its own allocator's memory, so every one adds to the run's peak memory; four
// bring the reading of a large manifest down to a small part of the run, and more gain little.
constexpr std::size_t piece_reading_helpers = 3;

// Unlike the configuration's, the manifest's failure texts keep where the reader stopped: a
// publisher fixing a manifest of thousands of entries needs the entry, not only the complaint.
std::string with_position(std::string text, const toml::source_position& position) {
    if (position) text += fmt::format(" at line {} column {}", position.line, position.column);
    return text;
}

std::string syntax_failure_text(const MappingFailure& failure) {
    return with_position(failure.message, failure.position);
}

// A key missing from the root table has no useful position: the root starts the document.
std::string mapping_failure_text(const MappingFailure& failure) {
    if (failure.key_path.empty()) return failure.message;
    return with_position(fmt::format("{} for key `{}`", failure.message, failure.key_path), failure.position);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Result<void> check_md5(const FileEntry& entry) {
    if (entry.md5.size() != 32)
        return std::unexpected(LauncherError::manifest_invalid_path(entry.path, "md5 hash must be 32 hex characters"));
    if (!std::ranges::all_of(entry.md5, is_hex_digit))
        return std::unexpected(
            LauncherError::manifest_invalid_path(entry.path, "md5 hash contains non-hex characters"));
    return {};
}

// Only empty and "." segments: the launcher folder itself, as the empty path would be.
bool names_nothing(std::string_view path) {
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool has_traversal_segment(std::string_view path) {
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        if (path.substr(start, end - start) == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// One piece's entries, read into their places among the manifest's entries. False when the
// piece holds anything but array-of-tables elements of `files`, or another number of them than
// its "[[files]]" lines.
bool read_piece(const ManifestPiece& piece, std::vector<FileEntry>& files) {
    const auto document = parse_toml(piece.text);
    if (!document || document->size() != 1) return false;
    const toml::node* node = document->get("files");
    if (node == nullptr) return false;
    auto entries = files_reader(*node);
    if (!entries || entries->size() != piece.entries) return false;
    std::ranges::move(*entries, files.begin() + static_cast<std::ptrdiff_t>(piece.first_entry));
    return true;
}

// The manifest read a piece at a time, each piece's document freed once its entries are out.
// Each piece starts with a "[[files]]" line outside any string or array (otherwise the piece
// before it would not read), so it holds array-of-tables elements of `files` and nothing else
// when its top level has no other key; the head must not name `files` at all. Then the pieces
// read exactly as the whole text would. Pieces are independent of each other, so several are
// read at once; each has its own place among the entries. The reader bounds the nesting depth
// of each piece it reads: a piece that starts inside a string of the piece before it can be
// read before that piece fails, and alone it could nest deeper than a stack can walk. Once
// every piece has read, their depths are those of the whole text, where the count starts
// afresh at each "[[files]]" line. None when anything fails or looks otherwise: the whole text
// is read instead, which also gives every failure its text and its position in the document.
std::optional<Manifest> read_in_pieces(std::string_view text, std::size_t piece_bytes) {
    const ManifestPieces cut = cut_before_file_headers(text, piece_bytes);
    if (cut.files.empty()) return std::nullopt;

    std::optional<Manifest> manifest;
    {
        const auto head = parse_toml(cut.head);
        if (!head || head->contains("files")) return std::nullopt;
        auto read = manifest_head_record.read_table(*head);
        if (!read) return std::nullopt;
        manifest = std::move(*read);
    }
    manifest->files.resize(cut.file_headers);
    const bool all_read = for_each_index_in_parallel(
        cut.files.size(), helper_threads(piece_reading_helpers),
        [&](std::size_t i) { return read_piece(cut.files[i], manifest->files); });
    if (!all_read) return std::nullopt;
    return manifest;
}

Result<Manifest> read_whole(std::string_view text) {
    const auto document = parse_toml(text);
    if (!document) return std::unexpected(LauncherError::manifest_parse_failed(syntax_failure_text(document.error())));
    auto manifest = manifest_record.read_table(*document);
    if (!manifest) return std::unexpected(LauncherError::manifest_parse_failed(mapping_failure_text(manifest.error())));
    return std::move(*manifest);
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) { return parse_manifest(text, manifest_piece_bytes); }

Result<Manifest> parse_manifest(std::string_view text, std::size_t piece_bytes) {
    auto pieces = read_in_pieces(text, piece_bytes);
    Manifest manifest = pieces ? std::move(*pieces) : KV_TRY(read_whole(text));
    KV_TRY(validate_manifest(manifest));
    return manifest;
}

Result<void> validate_manifest(const Manifest& manifest) {
    if (manifest.manifest_version != 1)
        return std::unexpected(LauncherError::manifest_unsupported_version(manifest.manifest_version));
    if (!names_md5(manifest.hash_algorithm))
        return std::unexpected(LauncherError::manifest_unsupported_hash(manifest.hash_algorithm));

    // The paths compared as the launcher resolves them, folding only A to Z: a.bin and ./a.bin
    // are one file, which two digests would have every run download again. Other spellings of one
    // file (a letter outside ASCII in another case) are screening's concern. No normalised or
    // lower-cased copies: the set lives beside the whole manifest.
    std::unordered_set<std::string_view, ResolvedPathHash, ResolvedPathEqual> seen;
    seen.reserve(manifest.files.size());
    for (const FileEntry& entry : manifest.files) {
        KV_TRY(check_manifest_path(entry.path));
        KV_TRY(check_md5(entry));
        if (!seen.insert(entry.path).second) return std::unexpected(LauncherError::manifest_duplicate_path(entry.path));
    }
    return {};
}

Result<void> check_manifest_path(const std::string& path) {
    if (path.empty()) return std::unexpected(LauncherError::manifest_invalid_path(path, "empty path"));
    const bool rooted = path.front() == '/' || path.front() == '\\';
    if (rooted || path.find(":/") != std::string::npos || path.find(":\\") != std::string::npos)
        return std::unexpected(LauncherError::manifest_invalid_path(path, "absolute path"));
    if (has_traversal_segment(path))
        return std::unexpected(LauncherError::manifest_invalid_path(path, "path traversal"));
    if (names_nothing(path)) return std::unexpected(LauncherError::manifest_invalid_path(path, "empty path"));
    return {};
}

}  // namespace kestrelvane
