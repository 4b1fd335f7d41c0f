/*
 * Flushes one file's contents to storage: the file is opened by its path, and fsync is called on
 * that descriptor.
 */
#include "launcher-core/os/sync_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "launcher-core/os/posix/open_file.hpp"

namespace kestrelvane {

std::expected<void, IoError> sync_file(const std::filesystem::path& path) {
    // A read-only opening is enough for fsync. A failed open, such as a missing file, returns
    // before any sync.
    const auto file = open_file(AT_FDCWD, path.c_str(), O_RDONLY);
    if (!file) return std::unexpected(file.error());
    if (::fsync(static_cast<int>(file->native())) != 0) return std::unexpected(IoError::from_os(errno));
    return {};
}

}  // namespace kestrelvane
