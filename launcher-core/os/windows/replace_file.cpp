#ifdef _WIN32

#include "launcher-core/os/replace_file.hpp"

#include <windows.h>

#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<void, IoError> replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    return std::unexpected(last_error());
}

// Access denied is what a running executable answers; a sharing violation is another matter.
bool is_permission_denied_error(const IoError& error) {
    return error.os_code && static_cast<DWORD>(*error.os_code) == ERROR_ACCESS_DENIED;
}

// Whether a file may be run follows from its extension here, not from bits of the file.
std::expected<void, IoError> copy_permission_bits(const std::filesystem::path&, const std::filesystem::path&) {
    return {};
}

}  // namespace kestrelvane

#endif
