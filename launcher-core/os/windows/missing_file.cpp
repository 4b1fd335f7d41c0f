#ifdef _WIN32

#include "launcher-core/os/missing_file.hpp"

#include <windows.h>

namespace kestrelvane {

// Only these Win32 codes count as a missing file, folder, drive or network name. An error without
// an OS code is never one.
bool is_missing_file_error(const IoError& error) {
    if (!error.os_code) return false;
    switch (static_cast<DWORD>(*error.os_code)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return true;
        default: return false;
    }
}

}  // namespace kestrelvane

#endif  // _WIN32
