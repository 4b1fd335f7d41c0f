#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// An MD5 digest fed in pieces, computed by the platform's own cryptography library. The library's
// context goes with the object.
class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    [[nodiscard]] static std::expected<Md5, IoError> start();

    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    ~Md5();

    [[nodiscard]] std::expected<void, IoError> update(std::span<const std::byte> bytes);
    // The digest of every byte given so far; the object takes no more bytes after it.
    [[nodiscard]] std::expected<Digest, IoError> finish();

    // Starts a new digest with the same context, as if just started: setting up a context
    // costs more than hashing a small file.
    [[nodiscard]] std::expected<void, IoError> restart();

private:
    struct Context;
    explicit Md5(std::unique_ptr<Context> context);

    std::unique_ptr<Context> context_;
};

}  // namespace kestrelvane
