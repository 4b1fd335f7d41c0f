#include "launcher-core/net/download_url.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

using testing::ScratchFolder;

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

TEST(TempDownloadName, FreshVersion4NameEveryTime) {
    const std::regex name_form(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.kestrelvane\\.tmp");
    std::set<std::string> names;
    for (int i = 0; i < 64; ++i) {
        const auto name = temp_download_name();
        ASSERT_TRUE(name) << name.error().message();
        EXPECT_EQ(name->size(), 52u);
        EXPECT_TRUE(std::regex_match(*name, name_form)) << *name;
        EXPECT_TRUE(is_temp_download_name(*name)) << *name;
        names.insert(*name);
    }
    EXPECT_EQ(names.size(), 64u);
}

TEST(TempDownloadFolder, IsTheLauncherFoldersOwnAndIsNotCreated) {
    ScratchFolder folder;
    const auto path = temp_download_folder(folder.path());
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, folder.path() / ".kestrelvane");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / ".kestrelvane"));
}

TEST(TempDownloadName, OnlyTheExactFormCounts) {
    EXPECT_TRUE(is_temp_download_name("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp"));
    EXPECT_TRUE(is_temp_download_name("00000000-0000-4000-b000-000000000000.kestrelvane.tmp"));
    const std::vector<std::string> look_alikes{
        "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.kestrelvane.tmp",   // upper case
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f.kestrelvane.tmp",    // a digit short
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f00.kestrelvane.tmp",  // a digit over
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp2",  // other suffix
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.TMP",
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.other.tmp.xyz",
        "0f1e2d3c4b5a-4968-8776-a5b4c3d2e1f0-.kestrelvane.tmp",  // hyphens misplaced
        "0f1e2d3c-4b5a-1968-8776-a5b4c3d2e1f0.kestrelvane.tmp",  // version 1
        "0f1e2d3c-4b5a-4968-c776-a5b4c3d2e1f0.kestrelvane.tmp",  // other variant
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1g0.kestrelvane.tmp",  // not hexadecimal
        ".kestrelvane.tmp",
        "",
    };
    for (const std::string& name : look_alikes) EXPECT_FALSE(is_temp_download_name(name)) << name;
}

}  // namespace
}  // namespace kestrelvane
