#ifdef _WIN32

#include "launcher-core/os/target_folder.hpp"

#include <windows.h>
#include <winternl.h>

#include "launcher-core/os/windows/handle.hpp"
#include "launcher-core/os/windows/relative_open.hpp"

namespace kestrelvane {

namespace {

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> TargetFolder::identity() const { return identity_of_handle(as_handle(handle_.native())); }

std::optional<FileIdentity> TargetFolder::identity_of(const std::filesystem::path& name) const {
    // No access rights are needed to ask, and nobody is kept from anything meanwhile; a link is
    // opened itself rather than what it points to.
    const auto opened = open_relative(as_handle(handle_.native()), name.native(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (!opened) return std::nullopt;
    return identity_of_handle(as_handle(opened->native()));
}

}  // namespace kestrelvane

#endif  // _WIN32
