#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelvane::webshell {

// The tokens of a URL pattern string, as the URL Pattern standard's tokenizer yields them.
enum class PatternTokenType : std::uint8_t {
    Open,    // "{"
    Close,   // "}"
    Regexp,  // "(...)", value without the parentheses
    Name,    // ":name", value without the colon
    Char,
    EscapedChar,    // "\x", value without the backslash
    OtherModifier,  // "?" or "+"
    Asterisk,       // "*"
    End,
    InvalidChar,  // only under the lenient policy
};

struct PatternToken {
    PatternTokenType type;
    std::size_t index;  // byte offset of the token in the input
    std::string value;
};

// Strict: a malformed name or group is an error. Lenient: it becomes an InvalidChar token, which
// is how constructor strings are read, so that ":" and "(" can stand as plain text.
enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

// The list always ends with one End token. Error (strict policy only): what is wrong, and where.
[[nodiscard]] std::expected<std::vector<PatternToken>, std::string> tokenize_url_pattern(std::string_view input,
                                                                                         TokenizePolicy policy);

}  // namespace kestrelvane::webshell
