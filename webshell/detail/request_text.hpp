#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrelvane::webshell {

// A string that a frame sent, read from the JSON text that the engine writes for it. That text
// has the form of JSON.stringify: a NUL is an escape there, and so is a lone surrogate, so the
// JSON text is whole UTF-8 however the string was made. The value is the string's exact UTF-8,
// a NUL included. Error: the string is not well-formed UTF-16 (it holds a lone surrogate, which
// no UTF-8 text can carry); the error is the string for showing, each lone surrogate replaced
// by U+FFFD, and never what the frame sent. Text that is no JSON string is an error too, shown
// as empty.
[[nodiscard]] std::expected<std::string, std::string> string_from_json(std::string_view json);

}  // namespace kestrelvane::webshell
