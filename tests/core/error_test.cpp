#include "launcher-core/error.hpp"

#include <gtest/gtest.h>

#include <set>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {
namespace {

struct Case {
    LauncherError error;
    std::string message;
    std::string code;
    std::string path;
    std::string debug;
};

TEST(LauncherError, EveryVariantHasItsTexts) {
    using E = LauncherError;
    const std::vector<Case> cases = {
        {E::config_not_found("/games/kv/client.toml"), "config not found: /games/kv/client.toml", "CONFIG_NOT_FOUND",
         "/games/kv/client.toml", R"(ConfigNotFound { path: "/games/kv/client.toml" })"},
        {E::config_not_found(R"(C:\Launcher\client.toml)"), R"(config not found: C:\Launcher\client.toml)",
         "CONFIG_NOT_FOUND", R"(C:\Launcher\client.toml)", R"(ConfigNotFound { path: "C:\\Launcher\\client.toml" })"},
        {E::config_parse_failed("p: bad"), "failed to parse config: p: bad", "CONFIG_PARSE_FAILED", "",
         R"(ConfigParseFailed("p: bad"))"},
        {E::config_missing_field("title"), "config missing required field: title", "CONFIG_MISSING_FIELD", "",
         R"(ConfigMissingField { field: "title" })"},
        {E::config_invalid_field("config_version", "expected 1, got 2"),
         "config invalid field `config_version`: expected 1, got 2", "CONFIG_INVALID_FIELD", "",
         R"(ConfigInvalidField { field: "config_version", reason: "expected 1, got 2" })"},
        {E::launcher_url_invalid("missing host"), "launcher_url invalid: missing host", "LAUNCHER_URL_INVALID", "",
         R"(LauncherUrlInvalid("missing host"))"},
        {E::launcher_url_not_https("http://x"), "launcher_url must use https in production: http://x",
         "LAUNCHER_URL_NOT_HTTPS", "", R"(LauncherUrlNotHttps("http://x"))"},
        {E::manifest_url_invalid("e"), "manifest_url invalid: e", "MANIFEST_URL_INVALID", "",
         R"(ManifestUrlInvalid("e"))"},
        {E::data_url_invalid("e"), "data_url invalid: e", "DATA_URL_INVALID", "", R"(DataUrlInvalid("e"))"},
        {E::calls_missing(), "[calls] section is missing", "CALLS_MISSING", "", "CallsMissing"},
        {E::unknown_alias("game"), "unknown alias: game", "UNKNOWN_ALIAS", "", R"(UnknownAlias { alias: "game" })"},
        {E::invalid_alias_target(" ", "alias is empty"), "invalid alias target ` `: alias is empty",
         "INVALID_ALIAS_TARGET", "", R"(InvalidAliasTarget { alias: " ", reason: "alias is empty" })"},
        {E::target_not_found("/kv/a.exe"), "target not found: /kv/a.exe", "TARGET_NOT_FOUND", "/kv/a.exe",
         R"(TargetNotFound { path: "/kv/a.exe" })"},
        {E::target_not_executable("/kv/a.msi"), "target is not an executable: /kv/a.msi", "TARGET_NOT_EXECUTABLE",
         "/kv/a.msi", R"(TargetNotExecutable { path: "/kv/a.msi" })"},
        {E::process_start_failed("/kv/a.exe", "r"), "failed to start process `/kv/a.exe`: r", "PROCESS_START_FAILED",
         "/kv/a.exe", R"(ProcessStartFailed { path: "/kv/a.exe", reason: "r" })"},
        {E::patch_already_running(), "patch already running", "PATCH_ALREADY_RUNNING", "", "PatchAlreadyRunning"},
        {E::patch_in_progress(), "patch in progress", "PATCH_IN_PROGRESS", "", "PatchInProgress"},
        {E::manifest_download_failed("t"), "manifest download failed: t", "MANIFEST_DOWNLOAD_FAILED", "",
         R"(ManifestDownloadFailed("t"))"},
        {E::manifest_parse_failed("t"), "manifest parse failed: t", "MANIFEST_PARSE_FAILED", "",
         R"(ManifestParseFailed("t"))"},
        {E::manifest_unsupported_version(-1), "unsupported manifest version: -1", "MANIFEST_UNSUPPORTED_VERSION", "",
         "ManifestUnsupportedVersion(-1)"},
        {E::manifest_unsupported_hash(" md5"), "unsupported hash algorithm:  md5", "MANIFEST_UNSUPPORTED_HASH", "",
         R"(ManifestUnsupportedHash(" md5"))"},
        {E::manifest_duplicate_path("Data/a.pak"), "duplicate manifest path: Data/a.pak", "MANIFEST_DUPLICATE_PATH",
         "Data/a.pak", R"(ManifestDuplicatePath { path: "Data/a.pak" })"},
        {E::manifest_invalid_path("a/../b", "path traversal"), "invalid manifest path `a/../b`: path traversal",
         "MANIFEST_INVALID_PATH", "a/../b", R"(ManifestInvalidPath { path: "a/../b", reason: "path traversal" })"},
        {E::protected_file_skipped("/kv/kv.exe"), "protected file skipped: /kv/kv.exe", "PROTECTED_FILE_SKIPPED",
         "/kv/kv.exe", R"(ProtectedFileSkipped { path: "/kv/kv.exe" })"},
        {E::local_file_read_failed("/kv/a", "r"), "local file read failed `/kv/a`: r", "LOCAL_FILE_READ_FAILED",
         "/kv/a", R"(LocalFileReadFailed { path: "/kv/a", reason: "r" })"},
        {E::local_hash_failed("/kv/a", "r"), "local hash failed `/kv/a`: r", "LOCAL_HASH_FAILED", "/kv/a",
         R"(LocalHashFailed { path: "/kv/a", reason: "r" })"},
        {E::download_failed("data/a.pak", "HTTP 404"), "download failed for `data/a.pak`: HTTP 404", "DOWNLOAD_FAILED",
         "data/a.pak", R"(DownloadFailed { path: "data/a.pak", reason: "HTTP 404" })"},
        {E::download_cancelled(), "download cancelled", "DOWNLOAD_CANCELLED", "", "DownloadCancelled"},
        {E::hash_mismatch("/kv/a"), "hash mismatch for `/kv/a`", "HASH_MISMATCH", "/kv/a",
         R"(HashMismatch { path: "/kv/a" })"},
        {E::file_locked("/kv/a", "r"), "file locked `/kv/a`: r", "FILE_LOCKED", "/kv/a",
         R"(FileLocked { path: "/kv/a", reason: "r" })"},
        {E::replace_failed("/kv/a", "r"), "replace failed `/kv/a`: r", "REPLACE_FAILED", "/kv/a",
         R"(ReplaceFailed { path: "/kv/a", reason: "r" })"},
        {E::remote_ui_load_failed(), "remote UI load failed", "REMOTE_UI_LOAD_FAILED", "", "RemoteUiLoadFailed"},
        {E::io(IoError::from_os(2)), os_error_text(2) + " (os error 2)", "INTERNAL_ERROR", "",
         "Io(Os { code: 2, message: \"" + os_error_text(2) + "\" })"},
        {E::io(IoError::other("cannot make an empty path absolute")), "cannot make an empty path absolute",
         "INTERNAL_ERROR", "", R"(Io(Custom { message: "cannot make an empty path absolute" }))"},
        {E::join(WrappedError{"task panicked", "JoinError"}), "task panicked", "INTERNAL_ERROR", "", "Join(JoinError)"},
        {E::http(WrappedError{"connect failed", "Http"}), "connect failed", "INTERNAL_ERROR", "", "Http(Http)"},
        {E::url(WrappedError{"relative URL without a base", "RelativeUrlWithoutBase"}), "relative URL without a base",
         "INTERNAL_ERROR", "", "Url(RelativeUrlWithoutBase)"},
    };
    std::set<ErrorKind> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        seen.insert(c.error.kind());
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.path(), c.path);
        EXPECT_EQ(c.error.debug_text(), c.debug);
    }
    EXPECT_EQ(seen.size(), error_kind_count);
}

// What a path holds that is no Unicode: bytes on POSIX, an unpaired surrogate on Windows.
TEST(LauncherError, PathThatIsNotUnicode) {
#ifdef _WIN32
    const auto error =
        LauncherError::target_not_found(std::filesystem::path(L"/kv/a\xD800"
                                                              L"b.exe"));
    const std::string debug = R"(TargetNotFound { path: "/kv/a\u{d800}b.exe" })";
#else
    const auto error =
        LauncherError::target_not_found(std::filesystem::path("/kv/a\xff"
                                                              "b.exe"));
    const std::string debug = R"(TargetNotFound { path: "/kv/a\xFFb.exe" })";
#endif
    EXPECT_EQ(error.message(),
              "target not found: /kv/a\xEF\xBF\xBD"
              "b.exe");
    EXPECT_EQ(error.path(),
              "/kv/a\xEF\xBF\xBD"
              "b.exe");
    EXPECT_EQ(error.debug_text(), debug);
}

TEST(LauncherError, DebugTextEscapes) {
    const auto error = LauncherError::manifest_invalid_path(
        "a\"b\\c\td\r\n\x01\x7f"
        "\u00e9\u0301'\u00a0",
        "r");
    EXPECT_EQ(error.debug_text(), R"(ManifestInvalidPath { path: "a\"b\\c\td\r\n\u{1}\u{7f})"
                                  "\u00e9"
                                  R"(\u{301}'\u{a0}", reason: "r" })");
    // The stored path string comes back unchanged, as often as it is asked for.
    EXPECT_EQ(error.path(), error.path());
    EXPECT_EQ(error.path(),
              "a\"b\\c\td\r\n\x01\x7f"
              "\u00e9\u0301'\u00a0");
    const auto nul = LauncherError::config_parse_failed(std::string("a\0b", 3));
    EXPECT_EQ(nul.debug_text(), R"(ConfigParseFailed("a\0b"))");
}

TEST(LauncherError, RetryableErrors) {
    EXPECT_TRUE(LauncherError::manifest_download_failed("x").retryable());
    EXPECT_TRUE(LauncherError::download_failed("p", "x").retryable());
    EXPECT_TRUE(LauncherError::file_locked("p", "x").retryable());
    EXPECT_FALSE(LauncherError::hash_mismatch("p").retryable());
    EXPECT_FALSE(LauncherError::patch_already_running().retryable());
}

}  // namespace
}  // namespace kestrelvane

namespace kestrelvane {
namespace {

TEST(LauncherError, EqualityComparesVariantAndFields) {
    EXPECT_EQ(LauncherError::hash_mismatch("/kv/a"), LauncherError::hash_mismatch("/kv/a"));
    EXPECT_NE(LauncherError::hash_mismatch("/kv/a"), LauncherError::hash_mismatch("/kv/b"));
    EXPECT_NE(LauncherError::hash_mismatch("/kv/a"), LauncherError::target_not_found("/kv/a"));
    EXPECT_EQ(LauncherError::url(WrappedError{"t", "d"}), LauncherError::url(WrappedError{"t", "d"}));
}

// Texts reach consoles, pages and message boxes: no address in them shows its user information,
// in the message or in the debug text. A path is a file's, and stays as written.
TEST(LauncherError, TextsNeverShowTheUserInformationOfAnAddress) {
    using E = LauncherError;
    const E not_https = E::launcher_url_not_https("http://u:SECRET2@127.0.0.1:8080/m.toml");
    EXPECT_EQ(not_https.message(), "launcher_url must use https in production: http://***@127.0.0.1:8080/m.toml");
    EXPECT_EQ(not_https.debug_text(), R"(LauncherUrlNotHttps("http://***@127.0.0.1:8080/m.toml"))");
    const E failed = E::download_failed("a.bin", "request failed: 'https://tok@h/a.bin'");
    EXPECT_EQ(failed.message(), "download failed for `a.bin`: request failed: 'https://***@h/a.bin'");
    EXPECT_EQ(E::manifest_download_failed("for http://u:p@h/m").message(),
              "manifest download failed: for http://***@h/m");
    EXPECT_EQ(E::http(WrappedError{"http://u:p@h", "\"http://u:p@h\""}).debug_text(), R"(Http("http://***@h"))");
    EXPECT_EQ(E::manifest_invalid_path("x://u:p@h/a", "absolute path").path(), "x://u:p@h/a");
}

}  // namespace
}  // namespace kestrelvane
