/*
 * Turns a WinHTTP error code into the program's usual error text. Codes in WinHTTP's range take
 * their wording from winhttp.dll's message table, then from the fixed table of common codes, then
 * a generic phrase. Any other code goes to IoError::from_os. Both paths end in IoError::message,
 * so the result has the same form as every other system error.
 */
#ifdef _WIN32

#include "launcher-core/os/windows/winhttp_error.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <windows.h>
#include <winhttp.h>

#include "launcher-core/os/io_error.hpp"
#include "launcher-core/os/windows/wide_text.hpp"

namespace kestrelvane {

namespace {

// Windows' own wording for the codes that a download meets in practice.
constexpr std::array<std::pair<DWORD, std::string_view>, 14> known_texts{{
    {ERROR_WINHTTP_TIMEOUT, "The operation timed out"},
    {ERROR_WINHTTP_INTERNAL_ERROR, "An internal error occurred in the Microsoft Windows HTTP Services"},
    {ERROR_WINHTTP_INVALID_URL, "The URL is invalid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL does not use a recognized protocol"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "The operation has been canceled"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "The connection with the server was terminated abnormally"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "The date in the certificate is invalid or has expired"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "The host name in the certificate is invalid or does not match"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "The certificate authority is invalid or incorrect"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server returned an invalid or unrecognized response"},
    {ERROR_WINHTTP_REDIRECT_FAILED,
     "The redirection failed because either the scheme changed or all attempts made to redirect failed"},
    {ERROR_WINHTTP_SECURE_FAILURE, "A security error occurred"},
}};

// Empty when winhttp.dll is not loaded in this process or holds no text for the code.
std::string module_text(DWORD code) {
    // GetModuleHandleW only finds a module already loaded; it does not load one.
    const HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
    if (module == nullptr) return {};
    wchar_t buffer[512];
    // A message longer than the 512 wide characters fails, FormatMessageW returns 0, and the view
    // below is then empty, which leads to the fallback.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                                          buffer, 512, nullptr);
    return message_text(std::wstring_view(buffer, length));
}

}  // namespace

// For example, 12002 (ERROR_WINHTTP_TIMEOUT) is in range and gets WinHTTP's text, while 5 is
// outside it and is worded by the system.
std::string winhttp_error_message(unsigned long code) {
    // 12000 to 12999 are the internet errors; every other code is the system's.
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_BASE + 999)
        return IoError::from_os(static_cast<int>(code)).message();
    std::string text = module_text(code);
    if (text.empty()) {
        text = "WinHTTP error";
        // A code missing from the table keeps the generic phrase.
        for (const auto& [known, known_text] : known_texts)
            if (known == code) text = known_text;
    }
    // The code is kept with the text, so message() adds it as for any system error.
    return IoError{static_cast<int>(code), std::move(text)}.message();
}

}  // namespace kestrelvane

#endif
