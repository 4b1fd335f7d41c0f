#ifdef _WIN32

#include "launcher-core/os/executable_path.hpp"

#include <string>

#include <windows.h>

namespace kestrelvane {

std::expected<std::filesystem::path, IoError> executable_path() {
    // One call with a fixed buffer: a path of up to 4095 units fits.
    std::wstring buffer(4096, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(IoError::from_os(static_cast<int>(::GetLastError())));
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

}  // namespace kestrelvane

#endif
