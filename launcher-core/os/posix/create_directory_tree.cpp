#include "launcher-core/os/create_directory_tree.hpp"

#include <system_error>

namespace kestrelvane {

std::expected<void, IoError> create_directory_tree(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The library reports errno values here, which are the system's own codes on POSIX.
    if (error) return std::unexpected(IoError::from_os(error.value()));
    return {};
}

}  // namespace kestrelvane
