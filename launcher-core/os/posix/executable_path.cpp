#include "launcher-core/os/executable_path.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace kestrelvane {

std::expected<std::filesystem::path, IoError> executable_path() {
    // The kernel's own link to the running image; grow the buffer until the target fits.
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::unexpected(IoError::from_os(errno));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace kestrelvane
