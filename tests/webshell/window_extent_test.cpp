#include "webshell/detail/window_extent.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kestrelvane::webshell {
namespace {

TEST(WindowExtent, RoundsAndStaysWithinWhatTheWindowingSystemAccepts) {
    const struct {
        double logical;
        int extent;
    } cases[] = {
        {640, 640},         {320.4, 320},     {320.5, 321},
        {32'766.6, 32'767}, {32'767, 32'767}, {32'768, 32'767},
        {3e9, 32'767},      {1e300, 32'767},  {std::numeric_limits<double>::infinity(), 32'767},
        {0.2, 1},           {-5, 1},          {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(window_extent(c.logical), c.extent) << c.logical;
}

TEST(WindowExtent, FitsTheWorkAreaButNotBelowTheSmallestSize) {
    constexpr int smallest = 320;
    const struct {
        int extent, work_area, extent_fitted;
    } cases[] = {
        {640, 1280, 640}, {1280, 1280, 1280}, {32'767, 1280, 1280}, {24'000, 1024, 1024},
        {640, 200, 320},  {320, 200, 320},    {100, 200, 100},      {32'767, 0, 320},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitted_extent(c.extent, c.work_area, smallest), c.extent_fitted) << c.extent << " in " << c.work_area;
}

}  // namespace
}  // namespace kestrelvane::webshell
