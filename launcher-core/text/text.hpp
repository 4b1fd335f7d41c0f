#pragma once

#include <string>
#include <string_view>

namespace kestrelvane {

// The text form of bytes that should be UTF-8: every ill-formed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The quoted debug form of a text: backslash and double quote escaped, \t \r \n \0, and
// \u{hex} for every other control character, unprintable character and extending mark.
std::string debug_quote(std::string_view utf8);

// Appends one code point in the debug form of debug_quote.
void debug_escape_into(std::string& out, char32_t code_point);

// ASCII-only lower-casing, as ascii_lower_char does it: only A to Z change.
std::string ascii_lower(std::string_view text);

// ASCII-only upper-casing: only a to z change.
std::string ascii_upper(std::string_view text);

}  // namespace kestrelvane
