#include "webshell/detail/request_arguments.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(RequestArguments, DepthIsBoundedBeforeParsing) {
    const std::string too_deep = "Command echo refused: its arguments are nested deeper than 128 levels";
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {nested(max_argument_depth), true},
        {nested(max_argument_depth + 1), false},
        {R"({"a":)" + std::string(max_argument_depth, '[') + std::string(max_argument_depth, ']') + "}", false},
        // Far beyond anything the parser or a copy would survive: refused by the scan alone.
        {std::string(300'000, '['), false},
        // Brackets inside strings, also after escaped quotes and backslashes, are text.
        {R"({"s":")" + std::string(500, '[') + R"(\"\\[[["})", true},
        // Closing brackets do not lower the depth below zero and so do not buy extra levels.
        {std::string(50, ']') + nested(max_argument_depth + 1), false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto arguments = parse_arguments("echo", text);
        ASSERT_EQ(arguments.has_value(), accepted);
        if (!accepted) {
            EXPECT_EQ(arguments.error(), too_deep);
        }
    }
}

TEST(RequestArguments, TextThatIsNoJsonIsRefused) {
    for (const char* text : {"", "{", "{\"a\":}", "undefined"})
        EXPECT_EQ(parse_arguments("get_status", text).error(),
                  "Command get_status refused: its arguments are not JSON text")
            << text;
    EXPECT_EQ(*parse_arguments("echo", R"({"text":"hi","n":3})"), nlohmann::json({{"text", "hi"}, {"n", 3}}));
}

}  // namespace
}  // namespace kestrelvane::webshell
