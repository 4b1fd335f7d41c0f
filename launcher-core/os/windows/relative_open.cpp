/*
 * Opens a file by a name relative to an open folder handle through NtCreateFile. NT status codes
 * are turned into the Win32 codes that IoError carries.
 */
#ifdef _WIN32

#include "launcher-core/os/windows/relative_open.hpp"

#include <winternl.h>

namespace kestrelvane {

IoError nt_error(LONG status) { return IoError::from_os(static_cast<int>(::RtlNtStatusToDosError(status))); }

std::expected<FileHandle, IoError> open_relative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share,
                                                 ULONG disposition, ULONG options) {
    UNICODE_STRING text{};
    text.Buffer = const_cast<wchar_t*>(name.data());
    // UNICODE_STRING counts bytes, not wide characters, so the name needs no terminator.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    // The lookup is case-insensitive and starts at folder, not at an absolute path.
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    // SYNCHRONIZE together with FILE_SYNCHRONOUS_IO_NONALERT makes I/O on the returned handle
    // synchronous.
    const NTSTATUS status = ::NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                           FILE_ATTRIBUTE_NORMAL, share, disposition,
                                           options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) return std::unexpected(nt_error(status));
    return FileHandle(reinterpret_cast<std::intptr_t>(opened));
}

}  // namespace kestrelvane

#endif  // _WIN32
