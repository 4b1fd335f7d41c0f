#pragma once

#include <string>
#include <string_view>

namespace kestrelvane {

// UTF-8 to the UTF-16 of the Windows interfaces and back; an invalid sequence becomes U+FFFD.
[[nodiscard]] std::wstring wide_from_utf8(std::string_view text);
[[nodiscard]] std::string utf8_from_wide(std::wstring_view text);

// A system message (FormatMessageW) without the line break that ends it, as UTF-8.
[[nodiscard]] std::string message_text(std::wstring_view message);

}  // namespace kestrelvane
