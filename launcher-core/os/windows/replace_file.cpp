#ifdef _WIN32

#include "launcher-core/os/replace_file.hpp"

#include <windows.h>

namespace kestrelvane {

Result<void> replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD code = ::GetLastError();
    const std::string text = IoError::from_os(static_cast<int>(code)).message();
    // Access denied is what a running executable answers; a sharing violation is another matter.
    if (code == ERROR_ACCESS_DENIED) return std::unexpected(LauncherError::file_locked(target, text));
    return std::unexpected(LauncherError::replace_failed(target, text));
}

}  // namespace kestrelvane

#endif
