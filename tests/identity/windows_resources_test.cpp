#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "launcher-app/identity/app_identity.hpp"
#include "launcher-app/identity/default_window_icon.hpp"
#include "support/child_process.hpp"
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

// Given by the build: the resource compiler (empty when there is none) and the folder that holds
// the version header, which the script includes.
const std::filesystem::path windres = KESTRELVANE_WINDRES;
const std::string version_root = KESTRELVANE_VERSION_ROOT;

// The version block as the resource compiler reads it: windres takes the script (through its
// preprocessor) or a built executable and writes the resources back as a script, numbers and
// strings as they are stored.
struct VersionBlock {
    std::string file_version;  // "0, 1, 0, 0"
    std::string product_version;
    std::map<std::string, std::string> values;
};

VersionBlock version_block(std::vector<std::string> args) {
    args.insert(args.end(), {"-O", "rc"});
    const auto outcome = testing::run_child(windres, args);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    VersionBlock block;
    std::smatch found;
    if (std::regex_search(outcome.out, found, std::regex(R"(\n\s*FILEVERSION ([0-9, ]+)\n)")))
        block.file_version = found[1];
    if (std::regex_search(outcome.out, found, std::regex(R"(\n\s*PRODUCTVERSION ([0-9, ]+)\n)")))
        block.product_version = found[1];
    const std::regex value_line(R"re(VALUE\s+"(\w+)",\s*"([^"]*)")re");
    for (std::sregex_iterator it(outcome.out.begin(), outcome.out.end(), value_line), end; it != end; ++it)
        block.values[(*it)[1]] = (*it)[2];
    return block;
}

TEST(WindowsResources, VersionBlockAgreesWithTheIdentity) {
    if (windres.empty()) GTEST_SKIP() << "no resource compiler (x86_64-w64-mingw32-windres)";
    const auto identity = make_package_identity();
    ASSERT_TRUE(identity) << identity.error();
    const std::string version = std::to_string(identity->version.major) + ", " +
                                std::to_string(identity->version.minor) + ", " +
                                std::to_string(identity->version.patch) + ", 0";
    const std::map<std::string, std::string> values = {
        {"CompanyName", std::string(company_name)},    {"FileDescription", std::string(product_name)},
        {"FileVersion", std::string(version_text)},    {"ProductName", std::string(product_name)},
        {"ProductVersion", std::string(version_text)},
    };

    std::vector<std::pair<std::string, std::vector<std::string>>> inputs = {
        {"the resource script", {"-I", version_root, "-i", (identity_folder / "kestrelvane.rc").string()}},
    };
#ifdef KESTRELVANE_WINDOWS_DIR
    inputs.push_back({"the Windows executable",
                      {"-i", std::string(KESTRELVANE_WINDOWS_DIR) + "/launcher-app/kestrelvane_launcher.exe"}});
#endif
    for (const auto& [input, args] : inputs) {
        SCOPED_TRACE(input);
        const VersionBlock block = version_block(args);
        EXPECT_EQ(block.file_version, version);
        EXPECT_EQ(block.product_version, version);
        EXPECT_EQ(block.values, values);
    }
}

TEST(WindowsResources, ScriptHoldsTheIconAndANeutralVersionBlock) {
    const std::string script = read_file(identity_folder / "kestrelvane.rc");
    // The company is the identifier's middle part, the product name in lower case.
    EXPECT_EQ(app_identifier, "com." + std::string(company_name) + ".launcher");
    EXPECT_NE(script.find("BLOCK \"000004b0\""), std::string::npos);  // neutral language, Unicode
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

}  // namespace
}  // namespace kestrelvane
