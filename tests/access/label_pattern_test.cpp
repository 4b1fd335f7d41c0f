#include "webshell/access/label_pattern.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
    struct Case {
        const char* pattern;
        std::string label;
        bool expected;
    };
    const Case cases[] = {
        {"main", "main", true},   {"main", "Main", false},    {"main", "main2", false},
        {"main", "", false},      {"main", "xmain", false},   {"main*", "main2", true},
        {"win-?", "win-1", true}, {"win-?", "win-12", false}, {"[ab]x", "bx", true},
        {"[!ab]x", "ax", false},  {"[!ab]x", "cx", true},     {"*", "a/b.c", true},
        {"a\\*", "a*", true},     {"a\\*", "ab", false},      {"main", std::string("main\0x", 6), false},
    };
    for (const Case& c : cases) {
        auto pattern = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.expected) << c.pattern << " against " << c.label;
        EXPECT_EQ(pattern->text(), c.pattern);
    }
}

TEST(LabelPattern, RefusesANulInThePattern) { EXPECT_FALSE(LabelPattern::compile(std::string("ma\0in", 5))); }

}  // namespace
}  // namespace kestrelvane::webshell
