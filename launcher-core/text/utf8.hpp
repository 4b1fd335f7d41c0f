#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrelvane {

// Decodes the code point at `index` and advances `index` past it. On ill-formed input it
// advances past the maximal ill-formed subpart (as the Unicode standard recommends, so that each
// such subpart counts as one error) and returns nothing.
[[nodiscard]] std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& index);

// Appends the UTF-8 form of one code point (a surrogate in its three-byte form).
void append_utf8(std::string& out, char32_t c);

// Where the run of ASCII bytes that starts at `index` ends: the first byte with its high bit
// set, or the end. Eight bytes at a time, for text that is mostly ASCII.
[[nodiscard]] std::size_t ascii_run_end(std::string_view bytes, std::size_t index);

// Where a byte string stops being UTF-8.
struct Utf8Fault {
    std::size_t index;                  // where the first ill-formed sequence starts
    std::optional<std::size_t> length;  // its length; none when it is cut off by the end
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of 1 bytes from index 5" or "incomplete utf-8 byte sequence from
// index 5".
std::string describe_utf8_fault(const Utf8Fault& fault);

}  // namespace kestrelvane
