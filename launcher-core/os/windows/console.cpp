#ifdef _WIN32

#include "launcher-core/os/console.hpp"

#include <windows.h>

namespace kestrelvane {

std::expected<void, IoError> write_console(ConsoleStream stream, std::string_view text) {
    const HANDLE handle = ::GetStdHandle(stream == ConsoleStream::Stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // A windowed program started without redirection has no standard handles.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_INVALID_HANDLE) return {};
            return std::unexpected(IoError::from_os(static_cast<int>(error)));
        }
        text.remove_prefix(written);
    }
    return {};
}

// A missing standard handle is null, and no later handle takes its place.
void fill_missing_standard_streams() {}

// Windows has no SIGPIPE: a write to a closed pipe already fails with ERROR_NO_DATA.
void ignore_broken_pipe_signal() {}

}  // namespace kestrelvane

#endif
