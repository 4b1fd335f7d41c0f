#include "webshell/detail/window_extent.hpp"

#include <algorithm>
#include <cmath>

namespace kestrelvane::webshell {

int window_extent(double logical) {
    // Compared before the conversion, which is undefined for values an int cannot hold.
    if (!(logical >= 1.0)) return 1;
    if (logical >= largest_window_extent) return largest_window_extent;
    return static_cast<int>(std::lround(logical));
}

int fitted_extent(int extent, int work_area, int smallest) { return std::min(extent, std::max(work_area, smallest)); }

}  // namespace kestrelvane::webshell
