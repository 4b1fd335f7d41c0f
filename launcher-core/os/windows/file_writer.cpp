#ifdef _WIN32

#include "launcher-core/os/file_writer.hpp"

#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<FileWriter, IoError> FileWriter::create(const std::filesystem::path& path, FileContent) {
    // Shared for reading and deletion only: nobody else writes into a file being downloaded.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return FileWriter(FileHandle(reinterpret_cast<std::intptr_t>(handle)));
}

std::expected<void, IoError> FileWriter::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const DWORD wanted = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
        DWORD count = 0;
        if (!::WriteFile(as_handle(handle_.native()), bytes.data(), wanted, &count, nullptr))
            return std::unexpected(last_error());
        bytes = bytes.subspan(count);
    }
    return {};
}

std::expected<void, IoError> FileWriter::sync() {
    if (!::FlushFileBuffers(as_handle(handle_.native()))) return std::unexpected(last_error());
    return {};
}

}  // namespace kestrelvane

#endif
