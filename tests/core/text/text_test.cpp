#include "launcher-core/text/text.hpp"
#include "launcher-core/text/unicode.hpp"
#include "launcher-core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrelvane {
namespace {

// ASCII is stepped over eight bytes at a time: what follows a run must be found at every offset
// within and after such runs, and a well-formed sequence after them must still decode.
TEST(AsciiRuns, TextAfterThemIsReadAtEveryOffset) {
    for (std::size_t ascii = 0; ascii <= 24; ++ascii) {
        const std::string run(ascii, 'a');
        EXPECT_FALSE(find_utf8_fault(run)) << ascii;
        EXPECT_FALSE(find_utf8_fault(run + "\xC3\xA4" + run)) << ascii;

        const auto invalid = find_utf8_fault(run + "\xFF" + run);
        ASSERT_TRUE(invalid) << ascii;
        EXPECT_EQ(invalid->index, ascii);
        EXPECT_EQ(invalid->length, 1u);

        // A well-formed sequence first, then a fault: the scan goes on after the sequence.
        const auto later = find_utf8_fault(run + "\xE2\x82\xAC" + run + "\xC3\x28");
        ASSERT_TRUE(later) << ascii;
        EXPECT_EQ(later->index, 2 * ascii + 3);
        EXPECT_EQ(later->length, 1u);

        const auto cut = find_utf8_fault(run + "\xE2\x82");
        ASSERT_TRUE(cut) << ascii;
        EXPECT_EQ(cut->index, ascii);
        EXPECT_FALSE(cut->length);

        EXPECT_EQ(lossy_utf8(run + "\xFF" + run + "\xC3\xA4"), run + "\xEF\xBF\xBD" + run + "\xC3\xA4") << ascii;
        const std::string upper(ascii, 'Q');
        const std::string lower(ascii, 'q');
        EXPECT_EQ(to_lower_full(upper + "\xC3\x84" + upper + "\xFF"), lower + "\xC3\xA4" + lower + "\xEF\xBF\xBD")
            << ascii;
    }
}

}  // namespace
}  // namespace kestrelvane
