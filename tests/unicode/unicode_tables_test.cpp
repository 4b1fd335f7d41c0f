/*
 * Compares the launcher's Unicode tables with ICU, used as the reference. White_Space, the escape
 * predicate, the full lower-case mapping and the final-sigma context are checked at every code
 * point, and random mixed texts are checked as well. Each test reports at most ten differences,
 * printed as U+ code points or as the texts themselves, so a broken table shows where it breaks
 * without flooding the log.
 */
#include "launcher-core/text/unicode.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "launcher-core/text/utf8.hpp"
#include "tools/unicode-tables/icu_reference.hpp"

namespace kestrelvane {
namespace {

constexpr char32_t last_code_point = 0x10FFFF;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string utf8_of(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) append_utf8(out, c);
    return out;
}

// The code points where `agrees` fails, the first few of them: a broken table shows where.
std::vector<char32_t> disagreements(const std::function<bool(char32_t)>& agrees, bool with_surrogates) {
    std::vector<char32_t> found;
    // After 0x10FFFF comes 0x110000, which ends the loop, so char32_t does not wrap. Collection
    // stops after the tenth disagreement.
    for (char32_t c = 0; c <= last_code_point && found.size() < 10; ++c)
        if ((with_surrogates || !is_surrogate(c)) && !agrees(c)) found.push_back(c);
    return found;
}

std::string hex_list(const std::vector<char32_t>& code_points) {
    std::string text;
    for (const char32_t c : code_points) text += fmt::format(" U+{:04X}", static_cast<std::uint32_t>(c));
    return text;
}

TEST(UnicodeTables, PredicatesMatchIcuAtEveryCodePoint) {
    const auto white_space = disagreements(
        [](char32_t c) { return is_white_space(c) == icu_reference::is_white_space(static_cast<UChar32>(c)); }, true);
    EXPECT_TRUE(white_space.empty()) << "White_Space differs at" << hex_list(white_space);
    const auto escape = disagreements(
        [](char32_t c) {
            return needs_unicode_escape(c) == icu_reference::needs_unicode_escape(static_cast<UChar32>(c));
        },
        true);
    EXPECT_TRUE(escape.empty()) << "the escape predicate differs at" << hex_list(escape);
    // Values above U+10FFFF, up to the largest 32-bit value, must also ask for an escape.
    EXPECT_TRUE(needs_unicode_escape(last_code_point + 1));
    EXPECT_TRUE(needs_unicode_escape(0xFFFFFFFF));
}

TEST(UnicodeTables, LowerMappingMatchesIcuAtEveryCodePoint) {
    const auto found = disagreements(
        [](char32_t c) {
            const auto text = utf8_of(std::u32string(1, c));
            return to_lower_full(text) == icu_reference::to_lower_full(text);
        },
        false);
    EXPECT_TRUE(found.empty()) << "the lower mapping differs at" << hex_list(found);
}

// Beside a capital sigma every code point shows whether the final-sigma rule counts it as cased,
// skips it as case-ignorable, or stops at it: after the sigma, and before it.
TEST(UnicodeTables, FinalSigmaContextMatchesIcuAtEveryCodePoint) {
    const auto found = disagreements(
        [](char32_t c) {
            // The four contexts place `c` after a final sigma, between the sigma and a following
            // letter, alone before the sigma at the start, and between a letter and the sigma.
            const std::u32string contexts[] = {std::u32string(U"a\u03A3") + c, std::u32string(U"a\u03A3") + c + U'a',
                                               std::u32string(1, c) + U'\u03A3', std::u32string(U"a") + c + U'\u03A3'};
            for (const auto& context : contexts) {
                const auto text = utf8_of(context);
                if (to_lower_full(text) != icu_reference::to_lower_full(text)) return false;
            }
            return true;
        },
        false);
    EXPECT_TRUE(found.empty()) << "the final-sigma context differs at" << hex_list(found);
}

// Texts drawn from letters with and without mappings, sigmas, case-ignorable and cased marks
// (U+0345 is both), letters of several planes, arbitrary code points and ill-formed bytes.
TEST(UnicodeTables, RandomTextsLowerCaseAsIcu) {
    const std::vector<std::string> pieces = {
        "A",       "z",      "/",      ".",          "'",          " ",      "7",        "\u03A3",
        "\u03C3",  "\u03C2", "\u0391", "\u03B1",     "\u0301",     "\u00AD", "\u0345",   "\u0130",
        "\u00DF",  "\u1E9E", "\u1F88", "\U00010400", "\U0001E900", "\u2126", "\u212A",   "\u0049",
        "\u00CC",  "\u0307", "\u200D", "\uFFFD",     "\xFF",       "\x80",   "\xE2\x82", "\xED\xA0\x80",
        "\xF4\x90"};
    // A fixed seed makes every run draw the same texts, so a failure can be reproduced.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    // The range is 0 to pieces.size() inclusive, so drawing the top value means a random code
    // point instead of a piece.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size());  // one past the end: any code point
    std::uniform_int_distribution<char32_t> any(0, last_code_point);
    int failures = 0;
    // Stops after 200,000 texts or after the tenth failure, whichever comes first.
    for (int round = 0; round < 200'000 && failures < 10; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) {
            const auto which = pick(random);
            if (which < pieces.size()) {
                text += pieces[which];
            } else if (const char32_t c = any(random); !is_surrogate(c)) {
                append_utf8(text, c);
            }
        }
        const auto expected = icu_reference::to_lower_full(text);
        if (to_lower_full(text) == expected) continue;
        ++failures;
        ADD_FAILURE() << "lower case of " << testing::PrintToString(text) << " is not "
                      << testing::PrintToString(expected);
    }
}

}  // namespace
}  // namespace kestrelvane
