#ifdef _WIN32

#include "launcher-core/os/file_reader.hpp"

#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
    // Others may keep reading, writing or renaming the file while it is hashed.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return FileReader(FileHandle(reinterpret_cast<std::intptr_t>(handle)));
}

std::expected<std::size_t, IoError> FileReader::read(std::span<std::byte> buffer) {
    const DWORD wanted = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD count = 0;
    if (!::ReadFile(as_handle(handle_.native()), buffer.data(), wanted, &count, nullptr)) return std::unexpected(last_error());
    return static_cast<std::size_t>(count);
}

}  // namespace kestrelvane

#endif
