#include "launcher-core/os/opened_folder.hpp"

#include <fcntl.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

OpenedFolder::OpenedFolder(const std::filesystem::path& full_path) : prefix_(full_path.native()) {
    if (!prefix_.ends_with('/')) prefix_.push_back('/');
    // A folder that would not open leaves every file to its full path.
    if (auto folder = open_file(AT_FDCWD, full_path.c_str(), O_RDONLY | O_DIRECTORY)) handle_ = std::move(*folder);
}

std::expected<FileReader, IoError> OpenedFolder::open_file_without_waiting(
    const std::filesystem::path::string_type& full_path) const {
    const bool under = handle_.native() >= 0 && full_path.size() > prefix_.size() && full_path.starts_with(prefix_);
    if (!under) return FileReader::open_without_waiting(full_path);
    // The rest of the full path, which ends with the string's own NUL.
    return FileReader::open_without_waiting_at(handle_, full_path.c_str() + prefix_.size());
}

}  // namespace kestrelvane
