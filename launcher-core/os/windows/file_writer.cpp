#ifdef _WIN32

#include "launcher-core/os/file_writer.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winternl.h>

#include "launcher-core/os/windows/handle.hpp"
#include "launcher-core/os/windows/relative_open.hpp"

namespace kestrelvane {

std::expected<FileWriter, IoError> FileWriter::create(const RealFolder& folder, const std::filesystem::path& name,
                                                      FileContent content) {
    // By its full path: the held folder can be neither renamed nor replaced, so the path names it.
    const std::filesystem::path path = folder.path() / name;
    // Shared for reading only: nobody else writes into a file being downloaded, and without
    // FILE_SHARE_DELETE nobody else may delete or rename it while it is open. That refusal is
    // what holds it. DELETE access is for the writer's own rename of it.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return FileWriter(FileHandle(reinterpret_cast<std::intptr_t>(handle)), folder, name, content);
}

std::expected<void, IoError> FileWriter::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const DWORD wanted = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
        DWORD count = 0;
        if (!::WriteFile(as_handle(handle_.native()), bytes.data(), wanted, &count, nullptr))
            return std::unexpected(last_error());
        bytes = bytes.subspan(count);
    }
    return {};
}

// Whether a file may be run follows from its extension here, not from bits of the file.
std::expected<void, IoError> FileWriter::take_final_bits_for(const TargetFolder&, const std::filesystem::path&) {
    return {};
}

std::expected<void, IoError> FileWriter::sync() {
    if (!::FlushFileBuffers(as_handle(handle_.native()))) return std::unexpected(last_error());
    return {};
}

std::expected<void, IoError> FileWriter::replace(const TargetFolder& folder, const std::filesystem::path& name) {
    // Through the writer's own handle: a rename by name would need a second opening with delete
    // access, which the writer's sharing refuses. The new name is relative to the held target
    // folder. The same replacing rename as MoveFileExW's MOVEFILE_REPLACE_EXISTING within one
    // volume.
    const std::wstring& text = name.native();
    const std::size_t name_bytes = text.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = as_handle(folder.handle().native());
    info->FileNameLength = static_cast<ULONG>(name_bytes);
    std::memcpy(info->FileName, text.c_str(), name_bytes + sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ::NtSetInformationFile(as_handle(handle_.native()), &io, info,
                                                   static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (!NT_SUCCESS(status)) return std::unexpected(nt_error(status));
    name_.clear();
    return {};
}

void FileWriter::remove() && {
    // Closed first: the writer's own sharing refuses the deletion while it is open.
    handle_ = FileHandle(-1);
    if (!name_.empty()) ::DeleteFileW((folder_.path() / name_).c_str());
}

// Access denied is what a running executable answers; a sharing violation is another matter.
bool is_permission_denied_error(const IoError& error) {
    return error.os_code && static_cast<DWORD>(*error.os_code) == ERROR_ACCESS_DENIED;
}

namespace {

// The final path of what a handle has open, as the system forms it; empty when it does not tell.
std::wstring final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

// A file that a writer holds refuses the opening for deletion (a sharing violation). The name
// is opened itself, a link not followed, and removed through that opening only when what it
// opened is the folder's own entry of that name: a link is removed as a link, never what it
// points to, and where the system opens what a link points to in place of the link (Wine does,
// for a link of the host's file system), the opening lies elsewhere and nothing is removed.
bool remove_unless_held(const RealFolder& folder, const std::filesystem::path& name) {
    const auto opened = open_relative(as_handle(folder.handle().native()), name.native(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (!opened) return false;
    const HANDLE handle = as_handle(opened->native());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return false;
    // A folder of that name is left alone, a link to one too.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    const std::wstring folder_path = final_path(as_handle(folder.handle().native()));
    if (folder_path.empty() || !same_text_ignoring_case(final_path(handle), folder_path + L"\\" + name.native()))
        return false;
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace kestrelvane

#endif
