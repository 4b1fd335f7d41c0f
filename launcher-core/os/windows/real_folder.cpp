#ifdef _WIN32

#include "launcher-core/os/real_folder.hpp"

#include <fmt/format.h>

#include "launcher-core/os/path_text.hpp"
#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<void, IoError> check_real_folder(const std::filesystem::path& path) {
    // The attributes of the name itself: a reparse point is not resolved for them.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::unexpected(IoError::other(fmt::format(
            "{} is a link (a junction or another reparse point), not a folder, and is not followed", path_text(path))));
    // As create_directory_tree answers a file on the way.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(IoError::from_os(ERROR_DIRECTORY));
    return {};
}

}  // namespace kestrelvane

#endif
