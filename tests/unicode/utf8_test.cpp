/*
 * Checks the launcher's UTF-8 decoder and encoder against ICU's macros. Both decoders walk the
 * same bytes and record each result together with the position where the next character starts, so
 * the two must agree on how bytes are split as well as on what they accept or refuse. Encoding is
 * compared byte for byte at every value from 0 to 0x10FFFF.
 */
#include "launcher-core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unicode/utf8.h>

namespace kestrelvane {
namespace {

// Each step of a decode: the code point (negative when ill-formed) and where the next one starts.
struct Step {
    std::int32_t code_point;
    std::size_t next;
    friend bool operator==(const Step&, const Step&) = default;
};

std::vector<Step> decoded(std::string_view bytes) {
    std::vector<Step> steps;
    for (std::size_t index = 0; index < bytes.size();) {
        const auto c = decode_utf8(bytes, index);
        // Every refusal is recorded as -1, so only the act of refusing and the resume position
        // must match, not the error value. The loop relies on decode_utf8 moving `index` forward
        // on each call.
        steps.push_back({c ? static_cast<std::int32_t>(*c) : -1, index});
    }
    return steps;
}

std::vector<Step> decoded_by_icu(std::string_view bytes) {
    std::vector<Step> steps;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances `i` itself and yields a negative value for ill-formed input.
        U8_NEXT(data, i, length, c);
        steps.push_back({c < 0 ? -1 : c, static_cast<std::size_t>(i)});
    }
    return steps;
}

// Every string of up to three bytes, and four-byte strings over the bytes where the rules
// change, so that each lead byte meets every kind of follower and every cut-off point.
TEST(DecodeUtf8, SplitsAndRefusesAsIcu) {
    int failures = 0;
    const auto check = [&](const std::string& bytes) {
        if (failures < 10 && decoded(bytes) != decoded_by_icu(bytes)) {
            ++failures;
            ADD_FAILURE() << "decoding differs for " << testing::PrintToString(bytes);
        }
    };
    // 256 one-byte, 65,536 two-byte and 16,777,216 three-byte strings.
    for (int first = 0; first < 256; ++first) {
        check(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            check(std::string{static_cast<char>(first), static_cast<char>(second)});
            for (int third = 0; third < 256; ++third)
                check(std::string{static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)});
        }
    }
    // 24 edge bytes give 24^4 = 331,776 four-byte strings.
    const std::uint8_t edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                  0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (const auto a : edges)
        for (const auto b : edges)
            for (const auto c : edges)
                for (const auto d : edges)
                    check(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                      static_cast<char>(d)});
}

TEST(AppendUtf8, WritesEveryCodePointAsIcu) {
    int failures = 0;
    // Surrogates are included, so append_utf8 must write for them whatever ICU's unchecked append
    // writes.
    for (char32_t c = 0; c <= 0x10FFFF && failures < 10; ++c) {
        std::string ours;
        append_utf8(ours, c);
        char buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, c);
        if (ours == std::string(buffer, static_cast<std::size_t>(length))) continue;
        ++failures;
        ADD_FAILURE() << "encoding differs for U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace kestrelvane
