#include "launcher-core/patch/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

using testing::ScratchFolder;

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
