#pragma once

#include <string>

namespace kestrelvane {

// The text of a WinHTTP error code, followed by " (os error N)" like every other system error of
// the program. WinHTTP's texts live in winhttp.dll, not in the system's message table; where that
// module has none (Wine's has no message texts), the common codes have texts of our own.
[[nodiscard]] std::string winhttp_error_message(unsigned long code);

}  // namespace kestrelvane
