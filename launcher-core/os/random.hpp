#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Fills `buffer` from the operating system's cryptographic random source.
[[nodiscard]] std::expected<void, IoError> fill_random(std::span<std::byte> buffer);

}  // namespace kestrelvane
