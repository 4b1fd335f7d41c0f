#include "launcher-core/os/real_folder.hpp"

#include "launcher-core/os/create_directory_tree.hpp"
#include "launcher-core/os/missing_file.hpp"

namespace kestrelvane {

std::expected<void, IoError> create_real_folder(const std::filesystem::path& path) {
    // What stands there is told before any creation: the creation would take a link to a
    // folder for the folder.
    auto real = check_real_folder(path);
    if (real || !is_missing_file_error(real.error())) return real;
    if (auto created = create_directory_tree(path); !created) return created;
    // Another process may have put something else there meanwhile.
    return check_real_folder(path);
}

}  // namespace kestrelvane
