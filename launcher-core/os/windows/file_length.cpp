#ifdef _WIN32

#include "launcher-core/os/file_length.hpp"

#include "launcher-core/os/file_handle.hpp"

#include <windows.h>

namespace kestrelvane {

std::expected<std::uint64_t, IoError> file_length(const std::filesystem::path& path) {
    // Opening the entry itself (no access rights needed, directories allowed) follows links,
    // which reading the attributes of the name would not.
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
    const FileHandle owner(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace kestrelvane

#endif
