/*
 * Flushes a file's written data to the device by path, opening it just for the flush.
 */
#ifdef _WIN32

#include "launcher-core/os/sync_file.hpp"

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<void, IoError> sync_file(const std::filesystem::path& path) {
    // FlushFileBuffers needs a handle with write access.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_EXISTING means a missing file fails here rather than being created.
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    // The handle is wrapped for the rest of the function, so it is not left open on the flush's
    // failure.
    const FileHandle file(reinterpret_cast<std::intptr_t>(handle));
    if (!::FlushFileBuffers(handle)) return std::unexpected(last_error());
    return {};
}

}  // namespace kestrelvane

#endif
