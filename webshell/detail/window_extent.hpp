#pragma once

namespace kestrelvane::webshell {

// The largest width or height, in pixels, that the windowing system accepts for a window.
inline constexpr int largest_window_extent = 32'767;

// A window width or height in logical units as the toolkit takes it: rounded, and at least 1
// and at most the largest extent, so that a huge value gives the largest window rather than a
// wrapped-around size or a toolkit assertion.
[[nodiscard]] int window_extent(double logical);

}  // namespace kestrelvane::webshell
