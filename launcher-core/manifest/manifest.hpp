#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// One file that the launcher directory must hold.
struct FileEntry {
    std::string path;  // relative, "/"-separated, as written in the manifest
    std::uint64_t size = 0;
    std::string md5;  // 32 hexadecimal digits, either letter case
};

struct Manifest {
    std::int64_t manifest_version = 0;
    std::string hash_algorithm;
    std::optional<std::string> generated_at;
    std::vector<FileEntry> files;
};

// Maps the document onto Manifest and validates it; ManifestParseFailed with the TOML reader's
// text, or the first error of validate_manifest.
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view text);
// The same, reading the text in pieces of about `piece_bytes` where it can (tests make them small).
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view text, std::size_t piece_bytes);

[[nodiscard]] Result<void> validate_manifest(const Manifest& manifest);

// The manifest's own rule for one entry's path (empty, absolute, ".." between "/", nothing but
// "." between "/": the launcher folder itself, refused as the empty path is).
[[nodiscard]] Result<void> check_manifest_path(const std::string& path);

}  // namespace kestrelvane
