#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelvane::testing {

// MD5 of `bytes` as 32 lower-case hexadecimal digits.
[[nodiscard]] std::string md5_hex(std::string_view bytes);

struct ManifestLine {
    std::string path;
    std::uint64_t size = 0;
    std::string md5;
};

// The entry for a file with exactly this content.
[[nodiscard]] ManifestLine entry_for(std::string path, std::string_view content);

// A version-1 MD5 manifest listing the entries in order.
[[nodiscard]] std::string manifest_toml(const std::vector<ManifestLine>& entries);

// `size` bytes of a repeating, position-dependent pattern, so that cut or reordered bodies show.
[[nodiscard]] std::string patterned_bytes(std::size_t size, unsigned seed = 0);

}  // namespace kestrelvane::testing
