#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace kestrelvane {

// Comparisons that fold only A to Z, without making a lower-cased copy: the manifest compares
// every one of its paths and digests this way.

constexpr char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower_char(x) == ascii_lower_char(y); });
}

inline constexpr std::size_t ascii_case_hash_start = 14695981039346656037ull;

// FNV-1a over the text with A to Z folded, continued from `hash`: a text hashed in parts hashes
// as the whole.
constexpr std::size_t ascii_case_hash(std::string_view text, std::size_t hash = ascii_case_hash_start) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(ascii_lower_char(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

// For hash containers keyed by text that compare with ascii_equal_ignoring_case.
struct AsciiCaseHash {
    std::size_t operator()(std::string_view text) const { return ascii_case_hash(text); }
};

struct AsciiCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return ascii_equal_ignoring_case(a, b); }
};

}  // namespace kestrelvane
