#ifdef _WIN32

#include <string>

#include <windows.h>

#include "launcher-core/os/io_error.hpp"
#include "launcher-core/os/windows/wide_text.hpp"

namespace kestrelvane {

std::string os_error_text(int code) {
    wchar_t buffer[512];
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(code), 0, buffer, 512, nullptr);
    // The system's messages end with a line break that has no place inside ours.
    std::string text = message_text(std::wstring_view(buffer, length));
    if (text.empty()) return "Unknown error";
    return text;
}

}  // namespace kestrelvane

#endif
