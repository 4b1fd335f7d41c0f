#pragma once

namespace kestrelvane::webshell {

// The largest width or height, in pixels, that the windowing system accepts for a window.
inline constexpr int largest_window_extent = 32'767;

// A window width or height in logical units as the toolkit takes it: rounded, and at least 1
// and at most the largest extent, so that a huge value gives the largest window rather than a
// wrapped-around size or a toolkit assertion.
[[nodiscard]] int window_extent(double logical);

// A width or height of a new window fitted to the work area of the monitor it opens on: at most
// the work area's extent, as a top-level window is never made larger than its screen, but no
// smaller than `smallest` for fitting. Both extents in logical units.
[[nodiscard]] int fitted_extent(int extent, int work_area, int smallest);

}  // namespace kestrelvane::webshell
