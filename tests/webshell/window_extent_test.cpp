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

}  // namespace
}  // namespace kestrelvane::webshell
