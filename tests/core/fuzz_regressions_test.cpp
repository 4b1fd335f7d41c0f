// Inputs on which the fuzz targets (fuzz/) once found a fault, kept as plain cases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher-core/config/config.hpp"
#include "launcher-core/manifest/manifest.hpp"
#include "launcher-core/net/download_url.hpp"

namespace kestrelvane {
namespace {

// toml++ 3.3's header form reaches an unreachable-code marker when it asks whether certain
// non-ASCII characters outside strings are whitespace. The library build the program links must
// turn every one of them into a parse failure.
TEST(FuzzRegressions, NonAsciiOutsideStringsIsAParseFailure) {
    const std::vector<std::string> manifests{
        "\xef\xbb\xb7manifest_version18446744073709551616=;1\nhash_amanifeslgorithm t_ ",  // U+FEF7 first
        "\xc3\xa9 = 1\n",                                                                  // U+00E9 as a key
        "manifest_version = 1 \xe2\xb2\x90\n",                                             // U+2C90 after a value
        "manifest_version = 1\n\xe3\x80\x81\n",                                            // U+3001 on its own line
    };
    for (const std::string& text : manifests) {
        const auto manifest = parse_manifest(text);
        ASSERT_FALSE(manifest.has_value()) << text;
        EXPECT_EQ(manifest.error().kind(), ErrorKind::ManifestParseFailed) << text;
    }
    EXPECT_FALSE(read_config_document("config_version = 1\ntitle = \"K\" \xc9o = 1\n").has_value());
}

// Boost.URL writes a lone "/" path as "/./" when it is set on a URL with an authority.
TEST(FuzzRegressions, DotPiecesAgainstARootLeaveTheRoot) {
    struct Case {
        std::string data_url;
        std::string path;
        std::string address;
    };
    const std::vector<Case> cases{
        {"https://cdn.example.com", "./.", "https://cdn.example.com"},
        {"https://cdn.example.com/", ".", "https://cdn.example.com"},
        {"https://cdn.example.com?q=1", "./a", "https://cdn.example.com/a"},
        {"http://h//x/", "a/b", "http://h//x/a/b"},
    };
    for (const Case& c : cases) {
        const auto address = build_download_url(c.data_url, c.path);
        ASSERT_TRUE(address.has_value()) << c.data_url << " + " << c.path;
        EXPECT_EQ(*address, c.address) << c.data_url << " + " << c.path;
    }
}

}  // namespace
}  // namespace kestrelvane
