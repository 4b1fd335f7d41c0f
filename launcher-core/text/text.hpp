#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrelvane {

// The text form of bytes that should be UTF-8: every ill-formed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Where a byte string stops being UTF-8.
struct Utf8Fault {
    std::size_t index;                  // where the first ill-formed sequence starts
    std::optional<std::size_t> length;  // its length; none when it is cut off by the end
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of 1 bytes from index 5" or "incomplete utf-8 byte sequence from
// index 5".
std::string describe_utf8_fault(const Utf8Fault& fault);

// The quoted debug form of a text: backslash and double quote escaped, \t \r \n \0, and
// \u{hex} for every other control character, unprintable character and extending mark.
std::string debug_quote(std::string_view utf8);

// Appends one code point in the debug form of debug_quote.
void debug_escape_into(std::string& out, char32_t code_point);

// ASCII-only lower-casing: only A to Z change.
std::string ascii_lower(std::string_view text);

// ASCII-only upper-casing: only a to z change.
std::string ascii_upper(std::string_view text);

}  // namespace kestrelvane
