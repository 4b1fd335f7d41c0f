#pragma once

// Facts of the system the tests run on, for expectations that are the system's own: the codes
// come from the system, their texts from os_error_text.

#include <cerrno>

namespace kestrelvane::os_facts {

#ifdef _WIN32
inline constexpr int file_not_found = 2;  // ERROR_FILE_NOT_FOUND
// Windows opens no folder as a file: access denied (ERROR_ACCESS_DENIED).
inline constexpr int folder_read_error = 5;
inline constexpr bool folder_opens_as_file = false;
#else
inline constexpr int file_not_found = ENOENT;
// POSIX opens a folder for reading; the first read fails.
inline constexpr int folder_read_error = EISDIR;
inline constexpr bool folder_opens_as_file = true;
#endif

}  // namespace kestrelvane::os_facts
