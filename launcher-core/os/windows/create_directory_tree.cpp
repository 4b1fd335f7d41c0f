#ifdef _WIN32

#include "launcher-core/os/create_directory_tree.hpp"

#include <string>
#include <vector>

#include <windows.h>

namespace kestrelvane {

std::expected<void, IoError> create_directory_tree(const std::filesystem::path& path) {
    // Walk up to the first folder that exists, then create the missing ones top down, so that
    // every failure carries the system's own error code.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path current = path; !current.empty(); current = current.parent_path()) {
        const DWORD attributes = ::GetFileAttributesW(current.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(IoError::from_os(ERROR_DIRECTORY));
            break;
        }
        missing.push_back(current);
        if (current == current.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!::CreateDirectoryW(it->c_str(), nullptr)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_ALREADY_EXISTS) return std::unexpected(IoError::from_os(static_cast<int>(code)));
        }
    }
    return {};
}

}  // namespace kestrelvane

#endif
