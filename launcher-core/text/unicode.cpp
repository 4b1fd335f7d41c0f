#include "launcher-core/text/unicode.hpp"

#include <algorithm>

#include "launcher-core/text/ascii_case.hpp"
#include "launcher-core/text/unicode_tables.hpp"
#include "launcher-core/text/utf8.hpp"

namespace kestrelvane {

namespace {

constexpr char32_t replacement_character = 0xFFFD;
constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t final_sigma = 0x03C2;
constexpr std::string_view capital_sigma_utf8 = "\u03A3";

// The last entry whose first code point is not above c, if any.
template <typename Entry>
const Entry* entry_at_or_before(std::span<const Entry> table, char32_t c) {
    const auto after = std::upper_bound(table.begin(), table.end(), c,
                                        [](char32_t value, const Entry& entry) { return value < entry.first; });
    return after == table.begin() ? nullptr : &*(after - 1);
}

bool contains(std::span<const unicode_tables::CodePointRange> ranges, char32_t c) {
    const auto* range = entry_at_or_before(ranges, c);
    return range && c <= range->last;
}

void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return;
    }
    const auto& specials = unicode_tables::lower_specials;
    const auto special = std::lower_bound(
        specials.begin(), specials.end(), c,
        [](const unicode_tables::LowerSpecial& entry, char32_t value) { return entry.from < value; });
    if (special != specials.end() && special->from == c) {
        for (const char32_t mapped : special->to) append_utf8(out, mapped);
        return;
    }
    const auto* run = entry_at_or_before(unicode_tables::lower_runs, c);
    if (run && c <= run->last && (c - run->first) % run->stride == 0)
        c = static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
    append_utf8(out, c);
}

// How a character counts in the final-sigma context. A character that is both cased and
// case-ignorable (U+02B0, U+0345) is skipped, as ICU does, where the standard's wording would
// also let it be the cased letter.
enum class CaseContext { ignorable, cased, other };

CaseContext case_context(char32_t c) {
    if (contains(unicode_tables::case_ignorable, c)) return CaseContext::ignorable;
    if (contains(unicode_tables::cased, c)) return CaseContext::cased;
    return CaseContext::other;
}

char32_t decode_or_replace(std::string_view utf8, std::size_t& index) {
    return decode_utf8(utf8, index).value_or(replacement_character);
}

bool followed_by_cased(std::string_view utf8, std::size_t index) {
    while (index < utf8.size()) {
        const auto context = case_context(decode_or_replace(utf8, index));
        if (context != CaseContext::ignorable) return context == CaseContext::cased;
    }
    return false;
}

}  // namespace

bool is_white_space(char32_t c) { return contains(unicode_tables::white_space, c); }

bool needs_unicode_escape(char32_t c) { return c > 0x10FFFF || contains(unicode_tables::needs_escape, c); }

std::string to_lower_full(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Only a capital sigma looks at its neighbours, so most texts need no context at all.
    const bool has_sigma = utf8.find(capital_sigma_utf8) != std::string_view::npos;
    bool after_cased = false;  // a cased letter precedes, case-ignorable characters skipped
    for (std::size_t index = 0; index < utf8.size();) {
        if (!has_sigma) {
            // ASCII lower-cases by itself, with no table and no decoding.
            const std::size_t ascii_end = ascii_run_end(utf8, index);
            for (; index < ascii_end; ++index) out += ascii_lower_char(utf8[index]);
            if (index == utf8.size()) break;
        }
        const char32_t c = decode_or_replace(utf8, index);
        if (!has_sigma) {
            append_lower(out, c);
            continue;
        }
        if (c == capital_sigma && after_cased && !followed_by_cased(utf8, index))
            append_utf8(out, final_sigma);
        else
            append_lower(out, c);
        if (const auto context = case_context(c); context != CaseContext::ignorable)
            after_cased = context == CaseContext::cased;
    }
    return out;
}

}  // namespace kestrelvane
