#pragma once

#include <cstdint>
#include <limits>

namespace kestrelvane {

// a + b, or the largest value where the sum would not fit: a total of sizes that a manifest
// states stays at its largest rather than wrapping to a small number.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return b > largest - a ? largest : a + b;
}

}  // namespace kestrelvane
