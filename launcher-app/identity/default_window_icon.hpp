#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrelvane {

inline constexpr std::uint32_t default_window_icon_size = 16;
inline constexpr std::size_t default_window_icon_bytes = 16 * 16 * 4;

// The first image of icons/icon.ico (16 by 16, 32-bit) as constant RGBA bytes, rows top to
// bottom; the table is generated from the ico when the program is built.
[[nodiscard]] std::span<const std::uint8_t, default_window_icon_bytes> default_window_icon_pixels();

}  // namespace kestrelvane
