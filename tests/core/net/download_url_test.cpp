#include "launcher-core/net/download_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrelvane {
namespace {

TEST(BuildDownloadUrl, ResolvesEachEncodedPieceAgainstDataUrl) {
    struct Case {
        const char* data_url;
        const char* path;
        const char* address;
    };
    const Case cases[] = {
        {"https://cdn.example/files/", "a/b.bin", "https://cdn.example/files/a/b.bin"},
        {"https://cdn.example/files", "a/b.bin", "https://cdn.example/a/b.bin"},  // last segment lost
        {"https://cdn.example/files/?v=2#top", "a/b.bin", "https://cdn.example/files/a/b.bin"},
        {"https://cdn.example/files/", "a//b.bin", "https://cdn.example/files/a/b.bin"},
        {"https://cdn.example/files/", "./a/./b.bin", "https://cdn.example/files/a/b.bin"},
        {"https://cdn.example/files/", "a\\b.bin", "https://cdn.example/files/a%5Cb.bin"},
        {"https://cdn.example/files/", "b c+.bin", "https://cdn.example/files/b%20c%2B.bin"},
        {"https://cdn.example/files/", "\xC3\xA4/100%.txt", "https://cdn.example/files/%C3%A4/100%25.txt"},
        {"https://cdn.example/files/", "a:b/c", "https://cdn.example/files/a%3Ab/c"},
        {"https://cdn.example", "data/", "https://cdn.example/data"},
        // The data_url's own escapes stay as written.
        {"https://cdn.example/a%2Fb/%7e%2B/", "x.bin", "https://cdn.example/a%2Fb/%7e%2B/x.bin"},
        {"https://cdn.example/files/", "100%25.txt", "https://cdn.example/files/100%2525.txt"},
        {"http://127.0.0.1:8080/p/", "x.bin", "http://127.0.0.1:8080/p/x.bin"},
    };
    for (const auto& c : cases) {
        const auto address = build_download_url(c.data_url, c.path);
        ASSERT_TRUE(address) << c.data_url << " + " << c.path << ": " << address.error().message();
        EXPECT_EQ(*address, c.address) << c.data_url << " + " << c.path;
    }
}

TEST(BuildDownloadUrl, DataUrlThatDoesNotParseIsAUrlError) {
    for (const char* data_url : {"", "files/", "https://cdn.example/a b/"}) {
        const auto address = build_download_url(data_url, "a.bin");
        ASSERT_FALSE(address) << data_url;
        EXPECT_EQ(address.error().kind(), ErrorKind::Url) << data_url;
        EXPECT_FALSE(address.error().message().empty());
    }
}

TEST(PercentEncodeSegment, KeepsOnlyUnreservedBytes) {
    EXPECT_EQ(percent_encode_segment("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode_segment(std::string_view("\x00/?#%\x7f\xff", 7)), "%00%2F%3F%23%25%7F%FF");
    EXPECT_EQ(percent_encode_segment(""), "");
}

}  // namespace
}  // namespace kestrelvane
