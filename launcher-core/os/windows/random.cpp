/*
 * Fills a buffer from the system's preferred random generator, in pieces small enough for the
 * ULONG count. The first negative status becomes an IoError that carries the status in hex.
 */
#ifdef _WIN32

#include "launcher-core/os/random.hpp"

#include <cstdio>

#include <windows.h>
#include <bcrypt.h>

#ifdef _MSC_VER
#pragma comment(lib, "bcrypt")
#endif

namespace kestrelvane {

std::expected<void, IoError> fill_random(std::span<std::byte> buffer) {
    // BCryptGenRandom takes a ULONG count, so a very large buffer goes in pieces.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::size_t left = buffer.size() - filled;
        // For example, a 3 GiB buffer takes 2147483647 bytes and then 1073741825. An empty buffer
        // makes no call at all.
        const ULONG piece = left > 0x7fffffff ? 0x7fffffff : static_cast<ULONG>(left);
        const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data() + filled), piece,
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "random source failed (status 0x%08lx)",
                          static_cast<unsigned long>(status));
            return std::unexpected(IoError::other(text));
        }
        // Pieces filled before a failure stay written in the buffer.
        filled += piece;
    }
    return {};
}

}  // namespace kestrelvane

#endif
