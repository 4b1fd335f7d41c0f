/*
 * Opens files for reading on Windows with every kind of sharing, tells their kind and length from
 * the handle, and reads them in pieces of at most MAXDWORD bytes. open_without_waiting is plain
 * open, since opening never waits here.
 */
#ifdef _WIN32

#include "launcher-core/os/file_reader.hpp"

#include "launcher-core/os/windows/handle.hpp"

namespace kestrelvane {

std::expected<FileReader, IoError> FileReader::open(const std::filesystem::path& path) {
    // Others may keep reading, writing or renaming the file while it is hashed.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    return FileReader(FileHandle(reinterpret_cast<std::intptr_t>(handle)));
}

// Opening a pipe or a device does not wait for its other side on Windows.
std::expected<FileReader, IoError> FileReader::open_without_waiting(const std::filesystem::path& path) {
    return open(path);
}

std::expected<FileStatus, IoError> FileReader::status() const {
    const HANDLE handle = as_handle(handle_.native());
    // Only disk files have a length worth asking for; pipes, character devices and unknown kinds
    // report 0.
    switch (::GetFileType(handle)) {
        case FILE_TYPE_PIPE: return FileStatus{FileKind::fifo, 0};
        case FILE_TYPE_CHAR: return FileStatus{FileKind::character_device, 0};
        case FILE_TYPE_DISK: break;
        default: return FileStatus{FileKind::other, 0};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::unexpected(last_error());
    const auto kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
    // The length joins the two 32-bit halves: high 1 and low 5 make 4294967301.
    return FileStatus{kind, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

std::expected<std::size_t, IoError> FileReader::read(std::span<std::byte> buffer) {
    // ReadFile takes a DWORD count, so a larger buffer is filled only in part; callers must use
    // the count returned.
    const DWORD wanted = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD count = 0;
    if (!::ReadFile(as_handle(handle_.native()), buffer.data(), wanted, &count, nullptr))
        return std::unexpected(last_error());
    // A successful read of 0 bytes marks the end of the file.
    return static_cast<std::size_t>(count);
}

}  // namespace kestrelvane

#endif
