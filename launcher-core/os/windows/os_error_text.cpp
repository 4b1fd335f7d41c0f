#ifdef _WIN32

#include <string>

#include <windows.h>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

std::string os_error_text(int code) {
    wchar_t buffer[512];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    static_cast<DWORD>(code), 0, buffer, 512, nullptr);
    // The system's messages end with a line break that has no place inside ours.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
    if (length == 0) return "Unknown error";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace kestrelvane

#endif
