/*
 * Builds IoError values from a system error number or from a text of their own, and renders either
 * kind in a plain and a debug form.
 */
#include "launcher-core/os/io_error.hpp"

#include <fmt/format.h>

#include "launcher-core/text/text.hpp"

namespace kestrelvane {

// The system's message is fetched once, here, so message() and debug_text() need no further system
// call.
IoError IoError::from_os(int code) { return IoError{code, os_error_text(code)}; }

IoError IoError::other(std::string text) { return IoError{std::nullopt, std::move(text)}; }

std::string IoError::message() const {
    if (os_code) return fmt::format("{} (os error {})", text, *os_code);
    return text;
}

std::string IoError::debug_text() const {
    // Doubled braces are printed by fmt as literal braces.
    if (os_code) return fmt::format("Os {{ code: {}, message: {} }}", *os_code, debug_quote(text));
    return fmt::format("Custom {{ message: {} }}", debug_quote(text));
}

}  // namespace kestrelvane
