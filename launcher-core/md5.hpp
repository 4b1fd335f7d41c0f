#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// An MD5 computation that can be started again for the next input, so that hashing many small
// files sets the digest up once. The one place that knows the crypto library.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // Each fails only when the library cannot allocate or has no MD5.
    [[nodiscard]] std::expected<void, IoError> start();
    [[nodiscard]] std::expected<void, IoError> update(std::span<const std::byte> bytes);
    // 32 lower-case hexadecimal digits.
    [[nodiscard]] std::expected<std::string, IoError> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrelvane
