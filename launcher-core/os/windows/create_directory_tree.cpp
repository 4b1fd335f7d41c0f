#ifdef _WIN32

#include "launcher-core/os/create_directory_tree.hpp"

#include <windows.h>
#include <winternl.h>

#include "launcher-core/os/windows/handle.hpp"
#include "launcher-core/os/windows/relative_open.hpp"

namespace kestrelvane {

namespace {

// Listing access counts for sharing, as attribute access alone does not: without
// FILE_SHARE_DELETE, every opening that could rename or remove a folder fails while it is held.
constexpr ACCESS_MASK folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ULONG folder_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

std::expected<TargetFolder, IoError> create_directory_tree(const std::filesystem::path& base,
                                                           const std::filesystem::path& relative) {
    const HANDLE opened = ::CreateFileW(base.c_str(), folder_access | SYNCHRONIZE, folder_sharing, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    FileHandle folder(reinterpret_cast<std::intptr_t>(opened));
    for (const std::filesystem::path& name : relative) {
        if (name.empty()) continue;
        // Made when missing, in the folder that the name before named; a file there answers
        // as on a path (STATUS_NOT_A_DIRECTORY is ERROR_DIRECTORY).
        auto next = open_relative(as_handle(folder.native()), name.native(), folder_access, folder_sharing,
                                  FILE_OPEN_IF, FILE_DIRECTORY_FILE);
        if (!next) return std::unexpected(next.error());
        folder = std::move(*next);
    }
    return TargetFolder(std::move(folder));
}

}  // namespace kestrelvane

#endif
