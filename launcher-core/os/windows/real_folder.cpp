#ifdef _WIN32

#include "launcher-core/os/real_folder.hpp"

#include <string_view>

#include <fmt/format.h>

#include "launcher-core/os/path_text.hpp"
#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<RealFolder, IoError> RealFolder::open(const std::filesystem::path& path) {
    // The name itself, a reparse point not resolved. Listing access counts for sharing, as
    // attribute access alone does not: without FILE_SHARE_DELETE, every opening that could
    // rename or remove the folder fails while this handle is open. Others may read and write
    // in it, another launcher's run among them.
    const HANDLE opened = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    FileHandle handle(reinterpret_cast<std::intptr_t>(opened));
    // What was opened, asked through the handle: it cannot have changed since. Wine opens what
    // a link to a folder names even when asked for the link itself, and tells the link only by
    // its name's own attributes, so those count as well.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened, &info)) return std::unexpected(last_error());
    const DWORD named = ::GetFileAttributesW(path.c_str());
    if (named == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
    if (((info.dwFileAttributes | named) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::unexpected(IoError::other(fmt::format(
            "{} is a link (a junction or another reparse point), not a folder, and is not followed", path_text(path))));
    // As create_directory_tree answers a file on the way.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::unexpected(IoError::from_os(ERROR_DIRECTORY));
    return RealFolder(path, std::move(handle));
}

// The folder cannot change while it is held, so its path names it.
std::vector<std::filesystem::path> RealFolder::names() const {
    std::vector<std::filesystem::path> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path_ / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::expected<FileReader, IoError> RealFolder::open_file_without_waiting(const std::filesystem::path& name) const {
    return FileReader::open_without_waiting(path_ / name);
}

}  // namespace kestrelvane

#endif
