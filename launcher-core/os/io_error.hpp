#pragma once

#include <optional>
#include <string>

namespace kestrelvane {

// An operating-system input/output error: either a system error code with the system's
// message for it, or an error of another kind with a text of its own.
struct IoError {
    std::optional<int> os_code;
    std::string text;  // the system's message for os_code, or the error's own text

    // The error for a system error number (errno on POSIX, GetLastError on Windows).
    static IoError from_os(int code);
    // An error of another kind, such as "cannot make an empty path absolute".
    static IoError other(std::string text);

    // "No such file or directory (os error 2)", or the own text.
    [[nodiscard]] std::string message() const;
    // Os { code: 2, message: "No such file or directory" }, or Custom { message: "..." }.
    [[nodiscard]] std::string debug_text() const;

    friend bool operator==(const IoError&, const IoError&) = default;
};

// The system's message for an error number, without the "(os error N)" suffix.
std::string os_error_text(int code);

}  // namespace kestrelvane
