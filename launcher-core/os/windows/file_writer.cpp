#ifdef _WIN32

#include "launcher-core/os/file_writer.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "launcher-core/os/windows/handle.hpp"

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
std::expected<void, IoError> FileWriter::take_final_bits_for(const std::filesystem::path&) { return {}; }

std::expected<void, IoError> FileWriter::sync() {
    if (!::FlushFileBuffers(as_handle(handle_.native()))) return std::unexpected(last_error());
    return {};
}

std::expected<void, IoError> FileWriter::replace(const std::filesystem::path& target) {
    // Through the writer's own handle: a rename by name would need a second opening with delete
    // access, which the writer's sharing refuses. The same replacing rename as MoveFileExW's
    // MOVEFILE_REPLACE_EXISTING within one volume.
    const std::wstring& name = target.native();
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, name.c_str(), name_bytes + sizeof(wchar_t));
    if (!::SetFileInformationByHandle(as_handle(handle_.native()), FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())))
        return std::unexpected(last_error());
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

// A file that a writer holds refuses the deletion (a sharing violation), and so does a folder.
bool remove_unless_held(const RealFolder& folder, const std::filesystem::path& name) {
    return ::DeleteFileW((folder.path() / name).c_str()) != 0;
}

}  // namespace kestrelvane

#endif
