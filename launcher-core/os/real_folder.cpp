#include "launcher-core/os/real_folder.hpp"

#include <system_error>

#include "launcher-core/os/create_directory_tree.hpp"
#include "launcher-core/os/missing_file.hpp"

namespace kestrelvane {

std::expected<RealFolder, IoError> RealFolder::create(const std::filesystem::path& path) {
    // What stands there is told before any creation: the creation would take a link to a
    // folder for the folder.
    auto folder = open(path);
    if (folder || !is_missing_file_error(folder.error())) return folder;
    // From the nearest folder that is there; the launcher's own folder holds its one.
    std::filesystem::path base = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ignored;
    while (base.has_relative_path() && !std::filesystem::exists(base, ignored)) base = base.parent_path();
    if (auto created = create_directory_tree(base, path.lexically_relative(base)); !created)
        return std::unexpected(created.error());
    // Another process may have put something else there meanwhile.
    return open(path);
}

}  // namespace kestrelvane
