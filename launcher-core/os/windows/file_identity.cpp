#ifdef _WIN32

#include "launcher-core/os/file_identity.hpp"

#include <windows.h>

#include "launcher-core/os/file_handle.hpp"

namespace kestrelvane {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    // No access rights are needed to ask; folders need backup semantics, and a link is opened
    // itself rather than what it points to.
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const FileHandle owner(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace kestrelvane

#endif  // _WIN32
