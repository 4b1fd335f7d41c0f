#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher-app/identity/app_identity.hpp"
#include "launcher-app/identity/default_window_icon.hpp"
#include "support/file_contents.hpp"

namespace kestrelvane {
namespace {

using testing::read_file;

// Given by the build: __FILE__ may be relative to the compiler's working folder.
const std::filesystem::path repository = KESTRELVANE_SOURCE_DIR;
const std::filesystem::path identity_folder = repository / "launcher-app" / "identity";

std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return value;
}

TEST(WindowsResources, VersionBlockAgreesWithTheIdentity) {
    const std::string script = read_file(identity_folder / "kestrelvane.rc");
    std::map<std::string, std::string> values;
    const std::regex value_line(R"re(VALUE\s+"(\w+)",\s*"([^"]*)")re");
    for (std::sregex_iterator it(script.begin(), script.end(), value_line), end; it != end; ++it)
        values[(*it)[1]] = (*it)[2];
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"CompanyName", std::string(company_name)},
                          {"FileDescription", std::string(product_name)},
                          {"FileVersion", std::string(version_text)},
                          {"ProductName", std::string(product_name)},
                          {"ProductVersion", std::string(version_text)},
                      }));
    // The company is the identifier's middle part, the product name in lower case.
    EXPECT_EQ(app_identifier, "com." + std::string(company_name) + ".launcher");
    EXPECT_NE(script.find("BLOCK \"000004b0\""), std::string::npos);  // neutral language, Unicode
    EXPECT_TRUE(std::regex_search(script, std::regex(R"(FILEVERSION 0, 1, 0, 0)")));
    EXPECT_TRUE(std::regex_search(script, std::regex(R"(PRODUCTVERSION 0, 1, 0, 0)")));
    EXPECT_TRUE(std::regex_search(script, std::regex(R"re(\n32512 ICON "../../icons/icon.ico")re")));
}

TEST(WindowsResources, ManifestAsksForCommonControlsSixOnly) {
    const std::string manifest = read_file(identity_folder / "kestrelvane.manifest");
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
    EXPECT_EQ(manifest.find("trustInfo"), std::string::npos);
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
}

TEST(WindowsResources, IconHoldsFiveImagesAndItsFirstIsTheWindowIcon) {
    const std::string ico = read_file(repository / "icons" / "icon.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(little_endian(ico, 0, 2), 0u);
    EXPECT_EQ(little_endian(ico, 2, 2), 1u);  // an icon, not a cursor
    ASSERT_EQ(little_endian(ico, 4, 2), 5u);
    const std::uint32_t sizes[] = {16, 32, 48, 128, 256};
    for (std::size_t i = 0; i < 5; ++i) {
        std::size_t entry = 6 + 16 * i;
        std::uint32_t width = little_endian(ico, entry, 1);
        EXPECT_EQ(width == 0 ? 256 : width, sizes[i]);
        EXPECT_EQ(little_endian(ico, entry + 6, 2), 32u) << "bits of image " << i;
        EXPECT_LE(little_endian(ico, entry + 12, 4) + little_endian(ico, entry + 8, 4), ico.size());
    }

    // The first image is a bottom-up BGRA bitmap; the table holds it top-down as RGBA.
    std::size_t bitmap = little_endian(ico, 18, 4);
    ASSERT_EQ(little_endian(ico, bitmap, 4), 40u);
    std::size_t pixels = bitmap + 40;
    auto table = default_window_icon_pixels();
    std::size_t transparent = 0;
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 16; ++x) {
            std::size_t from = pixels + ((15 - y) * 16 + x) * 4;
            std::size_t to = (y * 16 + x) * 4;
            EXPECT_EQ(table[to + 0], static_cast<unsigned char>(ico[from + 2])) << x << "," << y;
            EXPECT_EQ(table[to + 1], static_cast<unsigned char>(ico[from + 1]));
            EXPECT_EQ(table[to + 2], static_cast<unsigned char>(ico[from + 0]));
            EXPECT_EQ(table[to + 3], static_cast<unsigned char>(ico[from + 3]));
            transparent += table[to + 3] == 0;
        }
    // The mark is a disc: transparent corners, an opaque middle.
    EXPECT_EQ(table[3], 0);
    EXPECT_EQ(table[(8 * 16 + 8) * 4 + 3], 255);
    EXPECT_GT(transparent, 0u);
}

TEST(WindowsResources, ScriptCompilesWhereAResourceCompilerIsAtHand) {
    if (std::system("command -v x86_64-w64-mingw32-windres >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no resource compiler on PATH";
    const std::filesystem::path object = std::filesystem::temp_directory_path() / "kestrelvane-resources-test.o";
    const std::string command = "x86_64-w64-mingw32-windres -O coff '" + (identity_folder / "kestrelvane.rc").string() +
                                "' -o '" + object.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_GT(std::filesystem::file_size(object), 0u);
    std::filesystem::remove(object);
}

}  // namespace
}  // namespace kestrelvane
