#include "launcher-core/manifest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrelvane {
namespace {

constexpr std::string_view lower_md5 = "0123456789abcdef0123456789abcdef";
constexpr std::string_view upper_md5 = "0123456789ABCDEF0123456789ABCDEF";

// The debug text names the variant and every field, so equal texts mean equal errors.
void expect_error(const Result<void>& result, const LauncherError& expected, const std::string& label) {
    ASSERT_FALSE(result.has_value()) << label;
    EXPECT_EQ(result.error().debug_text(), expected.debug_text()) << label;
}

TEST(CheckManifestPath, RulesInOrder) {
    struct Case {
        std::string path;
        std::optional<std::string> reason;  // none: accepted
    };
    const Case cases[] = {
        {"", "empty path"},
        {"data/client.pak", std::nullopt},
        {"Launcher.cfg", std::nullopt},
        {"a/..b", std::nullopt},
        {"a/.../b", std::nullopt},
        {"a//b", std::nullopt},
        {"./a", std::nullopt},
        {"a/", std::nullopt},
        {"/a", "absolute path"},
        {"\\a", "absolute path"},
        {"\\\\server\\share\\a", "absolute path"},
        {"C:/a", "absolute path"},
        {"C:\\a", "absolute path"},
        {"https://host/a", "absolute path"},
        {"a/b:/c", "absolute path"},
        {"/../a", "absolute path"},
        {"..", "path traversal"},
        {"../a", "path traversal"},
        {"a/..", "path traversal"},
        {"a/../b", "path traversal"},
        {"a//../b", "path traversal"},
        // Left to the stricter path rules, which skip the entry with a warning.
        {"C:a", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {"a:b", std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<void> result = check_manifest_path(c.path);
        if (!c.reason) {
            EXPECT_TRUE(result.has_value()) << c.path << ": " << result.error().message();
            continue;
        }
        expect_error(result, LauncherError::manifest_invalid_path(c.path, *c.reason), c.path);
    }
}

Manifest manifest_of(std::vector<FileEntry> files, std::int64_t version = 1, std::string hash = "md5") {
    return Manifest{version, std::move(hash), std::nullopt, std::move(files)};
}

FileEntry entry(std::string path, std::string_view md5 = lower_md5) { return FileEntry{std::move(path), 1, std::string(md5)}; }

TEST(ValidateManifest, FirstFailureWins) {
    using E = LauncherError;
    struct Case {
        std::string name;
        Manifest manifest;
        std::optional<LauncherError> error;  // none: accepted
    };
    const std::string g_md5 = std::string(lower_md5.substr(0, 31)) + "g";
    // 31 ASCII digits and one two-byte letter: 32 characters but 33 bytes.
    const std::string wide_md5 = std::string(lower_md5.substr(0, 31)) + "\xC3\xA9";
    const Case cases[] = {
        {"no files", manifest_of({}), std::nullopt},
        {"upper-case hash name and digest", manifest_of({entry("a", upper_md5)}, 1, "MD5"), std::nullopt},
        {"mixed-case hash name", manifest_of({}, 1, "Md5"), std::nullopt},
        {"version 2", manifest_of({}, 2), E::manifest_unsupported_version(2)},
        {"version 0", manifest_of({}, 0), E::manifest_unsupported_version(0)},
        {"version -1", manifest_of({}, -1), E::manifest_unsupported_version(-1)},
        {"version before hash", manifest_of({}, 2, "sha1"), E::manifest_unsupported_version(2)},
        {"hash not trimmed", manifest_of({}, 1, " md5"), E::manifest_unsupported_hash(" md5")},
        {"hash kept as written", manifest_of({}, 1, "SHA1 "), E::manifest_unsupported_hash("SHA1 ")},
        {"entries in order", manifest_of({entry(""), entry("b", "xyz")}), E::manifest_invalid_path("", "empty path")},
        {"31 digits", manifest_of({entry("a", lower_md5.substr(0, 31))}),
         E::manifest_invalid_path("a", "md5 hash must be 32 hex characters")},
        {"33 digits", manifest_of({entry("a", std::string(lower_md5) + "0")}),
         E::manifest_invalid_path("a", "md5 hash must be 32 hex characters")},
        {"letter g", manifest_of({entry("a", g_md5)}), E::manifest_invalid_path("a", "md5 hash contains non-hex characters")},
        {"letter outside ASCII", manifest_of({entry("a", wide_md5)}),
         E::manifest_invalid_path("a", "md5 hash must be 32 hex characters")},
        {"path before digest", manifest_of({entry("../a", "x")}), E::manifest_invalid_path("../a", "path traversal")},
        {"duplicate by ASCII case", manifest_of({entry("data/A.pak"), entry("Data/a.pak")}),
         E::manifest_duplicate_path("Data/a.pak")},
        {"digest before duplicate", manifest_of({entry("data/A.pak"), entry("Data/a.pak", "00")}),
         E::manifest_invalid_path("Data/a.pak", "md5 hash must be 32 hex characters")},
        {"no normalising for duplicates", manifest_of({entry("a/b"), entry("a//b"), entry("./a/b"), entry("a\\b")}),
         std::nullopt},
        {"no folding outside ASCII", manifest_of({entry("\xC3\x89t\xC3\xA9"), entry("\xC3\xA9t\xC3\xA9")}), std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<void> result = validate_manifest(c.manifest);
        if (!c.error) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
            continue;
        }
        expect_error(result, *c.error, c.name);
    }
}

}  // namespace
}  // namespace kestrelvane
