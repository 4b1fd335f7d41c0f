#include "launcher-core/paths/path_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "launcher-core/os/full_path.hpp"
#include "launcher-core/text/windows_path.hpp"

namespace kestrelvane {
namespace {

using namespace std::string_literals;

struct Refusal {
    std::string path;
    std::string reason;
};

void expect_refusal(const LauncherError& error, const Refusal& refusal) {
    EXPECT_EQ(error.kind(), ErrorKind::ManifestInvalidPath) << error.debug_text();
    EXPECT_EQ(error.path(), refusal.path);
    EXPECT_EQ(error.message(), "invalid manifest path `" + refusal.path + "`: " + refusal.reason);
}

// The whole rule in the Windows form, with the Windows root C:\Games\Kv: normalise, check, join.
// The joined paths of these cases hold nothing for the system to fold, so they are what the full
// path would be.
std::expected<std::string, LauncherError> resolve_windows(std::string_view root, std::string_view relative) {
    auto normalized = normalize_relative_path(relative);
    if (!normalized) return std::unexpected(normalized.error());
    if (auto checked = check_normalized_path(*normalized); !checked) return std::unexpected(checked.error());
    return join_windows_path(root, std::string_view(*normalized));
}

struct WindowsCase {
    std::string relative;
    std::optional<std::string> normalized;  // none when normalisation refuses it
    std::string resolved_or_path;           // the resolved path, or the path text of the refusal
    std::string reason;                     // empty when it resolves
};

class WorkedExamples : public testing::TestWithParam<WindowsCase> {};

TEST_P(WorkedExamples, ResolveUnderTheWindowsRoot) {
    const WindowsCase& c = GetParam();
    const auto normalized = normalize_relative_path(c.relative);
    if (c.normalized) {
        ASSERT_TRUE(normalized) << normalized.error().message();
        EXPECT_EQ(*normalized, *c.normalized);
    } else {
        ASSERT_FALSE(normalized);
    }
    const auto resolved = resolve_windows(R"(C:\Games\Kv)", c.relative);
    if (c.reason.empty()) {
        ASSERT_TRUE(resolved) << resolved.error().message();
        EXPECT_EQ(*resolved, c.resolved_or_path);
        EXPECT_TRUE(windows_path_within<char>(R"(C:\Games\Kv)", *resolved));
    } else {
        ASSERT_FALSE(resolved);
        expect_refusal(resolved.error(), {c.resolved_or_path, c.reason});
    }
}

INSTANTIATE_TEST_SUITE_P(
    PathRules, WorkedExamples,
    testing::Values(WindowsCase{"bin/game.exe", R"(bin\game.exe)", R"(C:\Games\Kv\bin\game.exe)", ""},
                    WindowsCase{"./data//maps/", R"(data\maps)", R"(C:\Games\Kv\data\maps)", ""},
                    WindowsCase{R"(\bin\game.exe)", R"(bin\game.exe)", R"(C:\Games\Kv\bin\game.exe)", ""},
                    WindowsCase{"/bin/game.exe", R"(bin\game.exe)", R"(C:\Games\Kv\bin\game.exe)", ""},
                    WindowsCase{"", "", R"(C:\Games\Kv\)", ""}, WindowsCase{".", "", R"(C:\Games\Kv\)", ""},
                    WindowsCase{"/", "", R"(C:\Games\Kv\)", ""}, WindowsCase{R"(\)", "", R"(C:\Games\Kv\)", ""},
                    WindowsCase{R"(..\x.exe)", std::nullopt, R"(..\x.exe)", "path traversal"},
                    WindowsCase{"a/../b", std::nullopt, "a/../b", "path traversal"},
                    WindowsCase{R"(C:\x.exe)", std::nullopt, R"(C:\x.exe)", "absolute path"},
                    WindowsCase{"C:/x.exe", std::nullopt, "C:/x.exe", "absolute path"},
                    WindowsCase{R"(\\server\share\x.exe)", std::nullopt, R"(\\server\share\x.exe)", "absolute path"},
                    WindowsCase{R"(\\?\C:\x.exe)", std::nullopt, R"(\\?\C:\x.exe)", "absolute path"},
                    WindowsCase{"C:x.exe", std::nullopt, "C:x.exe", "prefix component not allowed"},
                    WindowsCase{"D:", std::nullopt, "D:", "prefix component not allowed"},
                    WindowsCase{"a/C:x", "C:x", "C:x", "absolute path"},
                    WindowsCase{"./C:x", "C:x", "C:x", "absolute path"},
                    WindowsCase{"x/C:/y", "C:y", "C:y", "absolute path"},
                    // More prefixes: a device path and a share written with "/" are absolute; a lone
                    // \\server has no share, so it is a rooted path whose root is dropped.
                    WindowsCase{R"(\\.\COM1)", std::nullopt, R"(\\.\COM1)", "absolute path"},
                    WindowsCase{"//server/share/x", std::nullopt, "//server/share/x", "absolute path"},
                    WindowsCase{R"(\\server)", "server", R"(C:\Games\Kv\server)", ""},
                    WindowsCase{"a\\..\\b", std::nullopt, "a\\..\\b", "path traversal"},
                    WindowsCase{"a/..b/.../c", R"(a\..b\...\c)", R"(C:\Games\Kv\a\..b\...\c)", ""}));

TEST(PathRules, AbsoluteMeansPrefixAndRoot) {
    for (const char* absolute :
         {R"(C:\x)", "C:/x", R"(\\server\share\x)", R"(\\?\C:\x)", R"(\\?\UNC\s\h\x)", R"(\\.\pipe\x)"})
        EXPECT_TRUE(is_absolute_path(absolute)) << absolute;
    for (const char* relative : {R"(\x)", "C:x", "C:", "x", "", R"(\\server)", "1:/x"})
        EXPECT_FALSE(is_absolute_path(relative)) << relative;
}

TEST(PathRules, CheckRefusesWhatNormalisationCannotProduceFromPlainNames) {
    EXPECT_TRUE(check_normalized_path(R"(bin\game.exe)"));
    EXPECT_TRUE(check_normalized_path(""));
    expect_refusal(check_normalized_path(R"(\bin)").error(), {R"(\bin)", "absolute path"});
    expect_refusal(check_normalized_path(R"(a\..\b)").error(), {R"(a\..\b)", "path traversal"});
}

TEST(PathRules, WindowsContainmentIsByComponentNotByText) {
    EXPECT_TRUE(windows_path_within<char>(R"(C:\Games\Kv)", R"(C:\Games\Kv\a)"));
    EXPECT_TRUE(windows_path_within<char>(R"(C:\Games\Kv\)", R"(C:\Games\Kv\)"));
    EXPECT_TRUE(windows_path_within<char>(R"(C:\Games\Kv)", R"(c:\Games\Kv\a)"));  // drive letters fold
    EXPECT_FALSE(windows_path_within<char>(R"(C:\Games\Kv)", R"(C:\Games\Kvx\a)"));
    EXPECT_FALSE(windows_path_within<char>(R"(C:\Games\Kv)", R"(C:\games\kv\a)"));  // names do not
    EXPECT_FALSE(windows_path_within<char>(R"(C:\Games\Kv)", R"(D:\Games\Kv\a)"));
    EXPECT_FALSE(windows_path_within<char>(R"(C:\Games\Kv)", R"(\\.\C:\Games\Kv\a)"));
    EXPECT_TRUE(windows_path_within<char>(R"(\\srv\share\kv)", R"(\\srv\share\kv\a)"));
    EXPECT_FALSE(windows_path_within<char>(R"(\\srv\share\kv)", R"(\\srv\other\kv\a)"));
    // A launcher at the top of a drive.
    EXPECT_EQ(join_windows_path<char>(R"(C:\)", R"(bin\x.exe)"), R"(C:\bin\x.exe)");
    EXPECT_EQ(join_windows_path<char>("C:", "x"), "C:x");
}

TEST(PathRules, NamesThatWin32Changes) {
    const struct {
        const char* name;
        std::optional<std::string_view> change;
    } cases[] = {
        {"data ", "name ends with a space or dot"},
        {"x.bin.", "name ends with a space or dot"},
        {"...", "name ends with a space or dot"},
        {"a.bin:x", "name holds a colon"},
        {"kestrelvane_launcher.toml::$DATA", "name holds a colon"},
        {"x.", "name ends with a space or dot"},
        {"a b", std::nullopt},
        {".hidden", std::nullopt},
        {"..b", std::nullopt},
        {" lead", std::nullopt},
        {"NUL", "name is a device name"},
        {"nul", "name is a device name"},
        {"Con.txt", "name is a device name"},
        {"aux .bin", "name is a device name"},
        {"COM1", "name is a device name"},
        {"lpt9.log", "name is a device name"},
        {"COM\xc2\xb2", "name is a device name"},
        {"CONOUT$", "name is a device name"},
        {"NULL", std::nullopt},
        {"COM0", std::nullopt},
        {"COM10", std::nullopt},
        {"LPT", std::nullopt},
        {"xnul", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_name_change(c.name), c.change) << c.name;
}

// Windows alone changes such names; elsewhere they are kept as written.
TEST(PathRules, NamesKeptAsWrittenOnThisSystem) {
    for (const char* path :
         {"data /x.bin", "a/b.bin.", "kestrelvane_launcher.toml::$DATA", "maps.\\y.bin", "a/NUL/b.bin"}) {
        const auto kept = check_names_kept(path);
#ifdef _WIN32
        ASSERT_FALSE(kept) << path;
        EXPECT_EQ(kept.error().kind(), ErrorKind::ManifestInvalidPath);
        EXPECT_EQ(kept.error().path(), path);
        EXPECT_TRUE(kept.error().message().starts_with("invalid manifest path `"s + path + "`: name "))
            << kept.error().message();
#else
        EXPECT_TRUE(kept) << path;
#endif
    }
    EXPECT_TRUE(check_names_kept("./data//a b/.hidden"));
}

// A path of separators and "." alone would name the launcher folder itself.
TEST(PathRules, APathWithNoNameNamesNoFile) {
    for (const char* path : {"", ".", "./", ".\\", "./\\.//"}) {
        const auto named = check_has_name(path);
        ASSERT_FALSE(named) << path;
        EXPECT_EQ(named.error().debug_text(), LauncherError::manifest_invalid_path(path, "empty path").debug_text());
    }
    for (const char* path : {"a", "./a", ".\\a\\", "..", ".a"}) EXPECT_TRUE(check_has_name(path)) << path;
}

// Two paths are one exactly when the rules resolve both to the same normalised path (A to Z
// folded), or, where the rules refuse both, when they are written alike.
TEST(PathRules, ResolvedPathsCompareAsTheRulesResolveThem) {
    const std::string paths[] = {
        "a.bin",    "./a.bin",   ".\\a.bin", "A.BIN",      "a.bin/",    "/a.bin",    "a.bin.",     "d/a.bin",
        "d\\a.bin", "d/./a.bin", "d//a.bin", "D/.\\A.bin", "d/a.bin/.", "da.bin",    "d/b.bin",    "a\\..\\b",
        "a/..\\b",  "A\\..\\B",  "C:a.bin",  "c:a.bin",    "x/C:a.bin", "C:\\a.bin", "\\\\server", "server",
        "",         ".",         "d",        "d/",         "\xC3\x89",  "\xC3\xA9",
    };
    const auto resolved = [](const std::string& path) -> std::optional<std::string> {
        auto normalized = normalize_relative_path(path);
        if (!normalized || !check_normalized_path(*normalized)) return std::nullopt;
        return *normalized;
    };
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    for (const std::string& a : paths) {
        for (const std::string& b : paths) {
            const auto ra = resolved(a);
            const auto rb = resolved(b);
            const bool one = ra && rb ? lower(*ra) == lower(*rb) : !ra && !rb && lower(a) == lower(b);
            EXPECT_EQ(ResolvedPathEqual{}(a, b), one) << a << " | " << b;
            if (one) {
                EXPECT_EQ(ResolvedPathHash{}(a), ResolvedPathHash{}(b)) << a << " | " << b;
            }
        }
    }
    EXPECT_TRUE(ResolvedPathEqual{}("d/a.bin", "D/.\\A.bin"));
    EXPECT_FALSE(ResolvedPathEqual{}("a\\..\\b", "a/..\\b"));
}

// The native side: the system's own full paths (GetFullPathNameW on Windows, lexical on POSIX).
// Its cases are written with POSIX roots; native_path spells them as this system does.

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// An absolute path written in POSIX form, as this system spells it: on Windows "/" leads to the
// drive C: and every "/" is a "\".
std::string native_path(std::string_view posix_form) {
    std::string path(posix_form);
    if (windows) {
        path.insert(0, "C:");
        std::ranges::replace(path, '/', '\\');
    }
    return path;
}

TEST(PathRules, ResolvesUnderTheRootWithTheSystemsFullPath) {
    const std::filesystem::path root = native_path("/games/kv");
    const struct {
        const char* relative;
        const char* resolved;
    } cases[] = {
        {"bin/game.exe", "/games/kv/bin/game.exe"},
        {R"(bin\game.exe)", "/games/kv/bin/game.exe"},
        {"./data//maps/", "/games/kv/data/maps"},
        {"/bin/game.exe", "/games/kv/bin/game.exe"},
        {"", "/games/kv/"},
        {".", "/games/kv/"},
        // Windows drops a trailing dot.
        {"bin/game.exe.", windows ? "/games/kv/bin/game.exe" : "/games/kv/bin/game.exe."},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_under_root(root, c.relative);
        ASSERT_TRUE(resolved) << c.relative << ": " << resolved.error().message();
        EXPECT_EQ(resolved->string(), native_path(c.resolved)) << c.relative;
#ifndef _WIN32
        // A resolver that forms the root's full path once answers the same.
        EXPECT_EQ(RootResolver(root).resolve(c.relative), resolved) << c.relative;
#endif
    }
    EXPECT_EQ(resolve_under_root(native_path("/"), "bin/x.exe")->string(), native_path("/bin/x.exe"));
    expect_refusal(resolve_under_root(root, "../kvx/a").error(), {"../kvx/a", "path traversal"});
#ifdef _WIN32
    // A reserved device name becomes a device path, outside the folder.
    expect_refusal(resolve_under_root(root, "data/CON").error(),
                   {R"(C:\games\kv\data\CON)", "path escapes launcher directory"});
#else
    const RootResolver resolver(root);
    EXPECT_EQ(resolver.resolve("../kvx/a").error().debug_text(),
              resolve_under_root(root, "../kvx/a").error().debug_text());
    EXPECT_EQ(RootResolver("").resolve("a").error().message(), "cannot make an empty path absolute");
    EXPECT_EQ(resolve_under_root("/games/kv/", "bin/x.exe")->native(), "/games/kv/bin/x.exe");
    expect_refusal(resolve_under_root(root, "a/C:x").error(), {"C:x", "absolute path"});
#endif
}

TEST(PathRules, ContainmentRefusesASiblingThatSharesThePrefix) {
    const auto sibling = ensure_within_root(native_path("/games/kv"), native_path("/games/kvx/a"));
    ASSERT_FALSE(sibling);
    expect_refusal(sibling.error(), {native_path("/games/kvx/a"), "path escapes launcher directory"});
    // The candidate that was passed in is carried, not its full path.
    const auto folded = ensure_within_root(native_path("/games/kv"), native_path("/games/kv/../kvx/a"));
    ASSERT_FALSE(folded);
    expect_refusal(folded.error(), {native_path("/games/kv/../kvx/a"), "path escapes launcher directory"});
#ifdef _WIN32
    EXPECT_EQ(ensure_within_root(R"(C:\games\kv)", R"(c:\games\kv\a\..\b)")->string(), R"(c:\games\kv\b)");
#else
    EXPECT_EQ(ensure_within_root("/games/kv", "/games/kv/a/../b")->native(), "/games/kv/b");
    EXPECT_EQ(ensure_within_root("/games/kv/", "/games/kv")->native(), "/games/kv");
#endif
}

TEST(PathRules, FullPathFailuresAreIo) {
    const auto nul = resolve_under_root(native_path("/games/kv"), "bin/ga\0me.exe"s);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), ErrorKind::Io);
    EXPECT_EQ(nul.error().code(), "INTERNAL_ERROR");
    // The rule's own words on every platform: the text reaches the page and the console.
    EXPECT_EQ(nul.error().message(), "strings passed to WinAPI cannot contain NULs");

    const auto empty_root = ensure_within_root("", native_path("/games/kv/a"));
    ASSERT_FALSE(empty_root);
    EXPECT_EQ(empty_root.error().kind(), ErrorKind::Io);
    EXPECT_EQ(empty_root.error().message(), "cannot make an empty path absolute");
    const auto empty_candidate = ensure_within_root(native_path("/games/kv"), "");
    ASSERT_FALSE(empty_candidate);
    EXPECT_EQ(empty_candidate.error().message(), "cannot make an empty path absolute");
}

// Folded without looking at the disk; on Windows a verbatim path is kept as written.
TEST(FullPath, FoldsWithoutLooking) {
    const struct {
        const char* path;
        const char* full;
    } cases[] = {
#ifdef _WIN32
        {R"(C:\a\.\b\\c\)", R"(C:\a\b\c\)"},
        {"C:/a/b/../c", R"(C:\a\c)"},
        {R"(C:\..\x)", R"(C:\x)"},
        {R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
#else
        {"/a/./b//c/", "/a/b/c/"}, {"/a/b/../c", "/a/c"}, {"/a/b/..", "/a"}, {"/..", "/"},
        {"/../../x", "/x"},        {"//a///b", "/a/b"},   {"/", "/"},        {"/a/b/../", "/a/"},
#endif
    };
    for (const auto& c : cases) {
        const auto full = full_path(c.path);
        ASSERT_TRUE(full) << c.path;
        EXPECT_EQ(full->string(), c.full) << c.path;
    }
    const auto relative = full_path("x/./y");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->string(), (std::filesystem::current_path() / "x" / "y").string());
    EXPECT_FALSE(full_path(""));
    EXPECT_FALSE(full_path(native_path("/a\0b"s)));
}

}  // namespace
}  // namespace kestrelvane
