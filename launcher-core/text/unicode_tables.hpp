#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The tables behind unicode.hpp, written by scripts/make-unicode-tables.sh. Every list is sorted
// by its first code point and its entries do not overlap.
namespace kestrelvane::unicode_tables {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// first, first + stride, ... up to last each map to itself plus delta.
struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

// A lower-case mapping to more than one character.
struct LowerSpecial {
    char32_t from;
    std::u32string_view to;
};

extern const std::span<const CodePointRange> white_space;
extern const std::span<const CodePointRange> needs_escape;
extern const std::span<const CodePointRange> cased;
extern const std::span<const CodePointRange> case_ignorable;
extern const std::span<const LowerRun> lower_runs;
extern const std::span<const LowerSpecial> lower_specials;

}  // namespace kestrelvane::unicode_tables
