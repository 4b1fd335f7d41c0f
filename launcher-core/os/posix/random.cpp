#include "launcher-core/os/random.hpp"

#include <cerrno>

#include <sys/random.h>

namespace kestrelvane {

std::expected<void, IoError> fill_random(std::span<std::byte> buffer) {
    // getrandom may return fewer bytes than asked, or be interrupted by a signal.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t count = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_os(errno));
        }
        filled += static_cast<std::size_t>(count);
    }
    return {};
}

}  // namespace kestrelvane
