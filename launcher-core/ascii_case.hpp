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

// For hash containers keyed by text that compare with ascii_equal_ignoring_case (FNV-1a).
struct AsciiCaseHash {
    std::size_t operator()(std::string_view text) const {
        std::size_t hash = 14695981039346656037ull;
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(ascii_lower_char(c));
            hash *= 1099511628211ull;
        }
        return hash;
    }
};

struct AsciiCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return ascii_equal_ignoring_case(a, b); }
};

}  // namespace kestrelvane
