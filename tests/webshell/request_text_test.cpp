#include "webshell/detail/request_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrelvane::webshell {
namespace {

using namespace std::string_literals;

// The JSON text as the engine writes it for a string (JSON.stringify's form).
TEST(RequestText, KeepsTheWholeStringAndRefusesLoneSurrogates) {
    const struct {
        std::string json;
        bool well_formed;
        std::string text;  // the value, or the text shown for an ill-formed string
    } cases[] = {
        {R"("get_status")", true, "get_status"},
        {R"("get_status\u0000zzz")", true, "get_status\0zzz"s},
        {R"("plugin:app|version\u0000|extra")", true, "plugin:app|version\0|extra"s},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", true, "\xc3\xa9\xf0\x9f\x98\x80"},
        {R"("\ud83d\ude00")", true, "\xf0\x9f\x98\x80"},
        {R"("a\\ud800")", true, "a\\ud800"},
        {R"("")", true, ""},
        {R"("get_status\ud800zzz")", false, "get_status\xef\xbf\xbdzzz"},
        {R"("a\udc00")", false, "a\xef\xbf\xbd"},
        {R"("\ude00\ud83d")", false, "\xef\xbf\xbd\xef\xbf\xbd"},
        {R"("\ud83d\ud83d\ude00")", false, "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {R"("\\\ud800")", false, "\\\xef\xbf\xbd"},
        {"12", false, ""},
    };
    for (const auto& c : cases) {
        const auto text = string_from_json(c.json);
        EXPECT_EQ(text.has_value(), c.well_formed) << c.json;
        EXPECT_EQ(text ? *text : text.error(), c.text) << c.json;
    }
}

}  // namespace
}  // namespace kestrelvane::webshell
