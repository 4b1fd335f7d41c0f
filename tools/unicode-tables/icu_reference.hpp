#pragma once

// What ICU says about each property the launcher core needs. The table generator writes the
// core's tables from these, and the Unicode tests check the tables against them.

#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kestrelvane::icu_reference {

inline bool is_white_space(UChar32 c) { return u_isUWhiteSpace(c); }

inline bool needs_unicode_escape(UChar32 c) {
    if (c == ' ') return false;
    if (u_iscntrl(c) || !u_isprint(c)) return true;
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

inline bool is_cased(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASED); }

inline bool is_case_ignorable(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }

// The root locale keeps the mapping free of the Turkish and Lithuanian rules.
inline std::string to_lower_full(std::string_view utf8) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

// The lower-case mapping of one code point out of context, as code points.
inline std::u32string lower_mapping(UChar32 c) {
    icu::UnicodeString text(c);
    text.toLower(icu::Locale::getRoot());
    std::u32string mapped;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        mapped += static_cast<char32_t>(text.char32At(i));
    return mapped;
}

}  // namespace kestrelvane::icu_reference
