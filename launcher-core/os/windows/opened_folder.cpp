#ifdef _WIN32

#include "launcher-core/os/opened_folder.hpp"

namespace kestrelvane {

// CreateFileW takes no folder to start from; every file is opened by its full path.
OpenedFolder::OpenedFolder(const std::filesystem::path&) {}

std::expected<FileReader, IoError> OpenedFolder::open_file_without_waiting(
    const std::filesystem::path::string_type& full_path) const {
    return FileReader::open_without_waiting(full_path);
}

}  // namespace kestrelvane

#endif
