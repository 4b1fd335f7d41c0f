#pragma once

#include <string>
#include <string_view>

namespace kestrelvane {

// The Unicode character properties the core relies on. They come from tables generated from
// ICU (unicode_tables.cpp), so that every platform answers alike without linking ICU.

// The White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// A character that debug text shows as \u{hex}: a control character, one that is not printable
// (format, private-use, unassigned, surrogate), a mark that extends the previous character
// (Grapheme_Extend), or a separator other than the plain space, which is invisible or ambiguous
// on a console. Anything past U+10FFFF too.
[[nodiscard]] bool needs_unicode_escape(char32_t c);

// The full, locale-independent lower-case mapping of a text: mappings to several characters
// included, and a capital sigma becomes the final sigma when a cased letter precedes it and none
// follows (case-ignorable characters skipped on either side). Ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string to_lower_full(std::string_view utf8);

}  // namespace kestrelvane
