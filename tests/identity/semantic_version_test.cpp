/*
 * Tests parse_semantic_version against the semantic versioning grammar. Every accepted string must
 * parse into major, minor, patch, pre-release and build parts and print back unchanged through
 * to_string. Every refused string must fail with a non-empty error message.
 */
#include "launcher-app/identity/semantic_version.hpp"

#include <gtest/gtest.h>

namespace kestrelvane {
namespace {

TEST(SemanticVersion, AcceptsWhatTheGrammarAllows) {
    struct Case {
        const char* text;
        webshell::SemanticVersion expected;
    };
    // The last row is the largest 64-bit unsigned value. One more than that appears among the
    // refused inputs, so numeric parts are bounded by 2^64-1.
    const Case cases[] = {
        {"0.1.0", {0, 1, 0, "", ""}},
        {"1.2.3", {1, 2, 3, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
        {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},  // build identifiers may have leading zeros
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
        {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
        {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, "", ""}},
    };
    for (const Case& c : cases) {
        auto version = parse_semantic_version(c.text);
        // The ASSERT stops the row before *version dereferences a failed result. The streamed
        // error() is evaluated only when the assertion fails.
        ASSERT_TRUE(version) << c.text << ": " << version.error();
        EXPECT_EQ(*version, c.expected) << c.text;
        // The round trip is byte for byte, so build text such as "001" keeps its leading zeros.
        EXPECT_EQ(webshell::to_string(*version), c.text);
    }
}

TEST(SemanticVersion, RefusesWhatTheGrammarDoesNot) {
    // The refused inputs cover missing and extra parts, and leading zeros in numeric parts and in
    // numeric pre-release identifiers. They also cover empty identifiers or sections, characters
    // outside [0-9A-Za-z-], a second '+', a prefix, surrounding spaces, overflow past 2^64-1 and
    // non-ASCII bytes.
    for (const char* text : {"",
                             "1",
                             "1.2",
                             "1.2.3.4",
                             "01.1.1",
                             "1.01.1",
                             "1.1.01",
                             "1.2.3-0123",
                             "1.2.3-01.1",
                             "1.2.3-",
                             "1.2.3+",
                             "1.2.3-+",
                             "1.2.3-alpha..1",
                             "1.2.3+build.",
                             "1.2.3-a_b",
                             "1.2.3+a+b",
                             "v1.2.3",
                             " 1.2.3",
                             "1.2.3 ",
                             "1.2.-3",
                             "-1.2.3",
                             "1..3",
                             "a.b.c",
                             "18446744073709551616.0.0",
                             "1.2.3-\xc3\xa9"}) {
        auto version = parse_semantic_version(text);
        ASSERT_FALSE(version) << text;
        // A refusal must always explain itself.
        EXPECT_FALSE(version.error().empty());
    }
}

}  // namespace
}  // namespace kestrelvane
