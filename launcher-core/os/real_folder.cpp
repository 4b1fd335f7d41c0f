#include "launcher-core/os/real_folder.hpp"

#include "launcher-core/os/create_directory_tree.hpp"
#include "launcher-core/os/missing_file.hpp"

namespace kestrelvane {

std::expected<RealFolder, IoError> RealFolder::create(const std::filesystem::path& path) {
    // What stands there is told before any creation: the creation would take a link to a
    // folder for the folder.
    auto folder = open(path);
    if (folder || !is_missing_file_error(folder.error())) return folder;
    if (auto created = create_directory_tree(path); !created) return std::unexpected(created.error());
    // Another process may have put something else there meanwhile.
    return open(path);
}

}  // namespace kestrelvane
