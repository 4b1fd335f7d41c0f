#include "launcher-core/config/config_load.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/os_facts.hpp"
#include "launcher-core/os/io_error.hpp"
#include "support/file_contents.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

using testing::ScratchFolder;

using namespace std::string_literals;

// A valid configuration, one key per entry, so that a case changes exactly what it is about.
struct Document {
    std::map<std::string, std::string> root = {
        {"config_version", "1"},
        {"title", "\"Kestrelvane\""},
        {"launcher_url", "\"https://ui.example.com/index.html\""},
        {"manifest_url", "\"https://patch.example.com/manifest.toml\""},
        {"data_url", "\"https://patch.example.com/data/\""},
        {"calls", "{ game = \"bin/game.exe\" }"},
    };
    std::string sections;  // appended after the root keys

    [[nodiscard]] std::string text() const {
        std::string out;
        for (const auto& [key, value] : root) out += key + " = " + value + "\n";
        return out + sections;
    }
};

class ConfigLoad : public ::testing::Test {
protected:
    Result<Config> load(const Document& document) {
        return load_config(folder.write("launcher.toml", document.text()));
    }

    ScratchFolder folder;
};

TEST_F(ConfigLoad, AValidFileLoadsUnchanged) {
    Document document;
    document.root["title"] = "\"  Kestrel Vane  \"";
    document.sections = "[patch]\nhash_algorithm = \"MD5\"\n[window]\nwidth = 320\nheight = 240\n";
    const auto config = load(document);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->title, "  Kestrel Vane  ");
    EXPECT_EQ(config->patch.hash_algorithm, "MD5");
    EXPECT_EQ(config->window.width, 320.0);
    EXPECT_EQ(config->calls.at("game"), "bin/game.exe");
}

struct CheckCase {
    const char* what;
    std::function<void(Document&)> change;
    ErrorKind kind;
    std::string message;
};

class ConfigChecks : public ConfigLoad, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ConfigChecks, RefuseWithTheirOwnError) {
    Document document;
    GetParam().change(document);
    const auto config = load(document);
    ASSERT_FALSE(config) << GetParam().what;
    EXPECT_EQ(config.error().kind(), GetParam().kind) << GetParam().what << ": " << config.error().debug_text();
    EXPECT_EQ(config.error().message(), GetParam().message) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ConfigChecks,
    ::testing::Values(
        CheckCase{"version before title",
                  [](Document& d) {
                      d.root["config_version"] = "2";
                      d.root["title"] = "\" \"";
                  },
                  ErrorKind::ConfigInvalidField, "config invalid field `config_version`: expected 1, got 2"},
        CheckCase{"blank title", [](Document& d) { d.root["title"] = "\"\\u3000\\t \\u2029\""; },
                  ErrorKind::ConfigMissingField, "config missing required field: title"},
        CheckCase{"title before addresses",
                  [](Document& d) {
                      d.root["title"] = "\"\"";
                      d.root["launcher_url"] = "\"nope\"";
                  },
                  ErrorKind::ConfigMissingField, "config missing required field: title"},
        CheckCase{"launcher_url without scheme", [](Document& d) { d.root["launcher_url"] = "\"index.html\""; },
                  ErrorKind::LauncherUrlInvalid, "launcher_url invalid: relative URL without a base"},
        CheckCase{"manifest_url unparsable", [](Document& d) { d.root["manifest_url"] = "\"https://a b/\""; },
                  ErrorKind::ManifestUrlInvalid, "manifest_url invalid: invalid URL syntax (leftover)"},
        CheckCase{"data_url unparsable", [](Document& d) { d.root["data_url"] = "\"\""; }, ErrorKind::DataUrlInvalid,
                  "data_url invalid: empty URL"},
        CheckCase{"http manifest is reported under launcher_url",
                  [](Document& d) { d.root["manifest_url"] = "\"http://patch.example.com/m.toml\""; },
                  ErrorKind::LauncherUrlNotHttps,
                  "launcher_url must use https in production: http://patch.example.com/m.toml"},
        CheckCase{"credentials in an http address are not shown",
                  [](Document& d) { d.root["data_url"] = "\"http://user:SECRET2@127.0.0.1:8080/files/\""; },
                  ErrorKind::LauncherUrlNotHttps,
                  "launcher_url must use https in production: http://***@127.0.0.1:8080/files/"},
        CheckCase{"file data_url without allow_http", [](Document& d) { d.root["data_url"] = "\"file:///srv/data/\""; },
                  ErrorKind::LauncherUrlNotHttps, "launcher_url must use https in production: file:///srv/data/"},
        CheckCase{"addresses in order",
                  [](Document& d) {
                      d.root["launcher_url"] = "\"http://ui/\"";
                      d.root["manifest_url"] = "\"bad\"";
                  },
                  ErrorKind::LauncherUrlNotHttps, "launcher_url must use https in production: http://ui/"},
        CheckCase{"empty calls", [](Document& d) { d.root["calls"] = "{}"; }, ErrorKind::CallsMissing,
                  "[calls] section is missing"},
        CheckCase{"blank alias", [](Document& d) { d.root["calls"] = "{ \"  \" = \"x.exe\" }"; },
                  ErrorKind::InvalidAliasTarget, "invalid alias target `  `: alias is empty"},
        CheckCase{"empty alias", [](Document& d) { d.root["calls"] = "{ \"\" = \"x.exe\" }"; },
                  ErrorKind::InvalidAliasTarget, "invalid alias target ``: alias is empty"},
        CheckCase{"absolute target", [](Document& d) { d.root["calls"] = R"({ game = 'C:\Tools\x.exe' })"; },
                  ErrorKind::InvalidAliasTarget, "invalid alias target `game`: absolute path"},
        CheckCase{"share target", [](Document& d) { d.root["calls"] = R"({ game = '\\server\share\x.exe' })"; },
                  ErrorKind::InvalidAliasTarget, "invalid alias target `game`: absolute path"},
        CheckCase{"drive-relative target", [](Document& d) { d.root["calls"] = "{ game = 'C:x.exe' }"; },
                  ErrorKind::InvalidAliasTarget,
                  "invalid alias target `game`: invalid manifest path `C:x.exe`: prefix component not allowed"},
        CheckCase{"traversing target", [](Document& d) { d.root["calls"] = R"({ game = '..\game.exe' })"; },
                  ErrorKind::InvalidAliasTarget,
                  R"(invalid alias target `game`: invalid manifest path `..\game.exe`: path traversal)"},
        CheckCase{"call options for an unknown alias",
                  [](Document& d) { d.sections = "[call_options.Game]\nelevated = true\n"; },
                  ErrorKind::ConfigInvalidField,
                  "config invalid field `call_options.Game`: call options must reference an alias declared in [calls]"},
        CheckCase{"narrow window", [](Document& d) { d.sections = "[window]\nwidth = 319.5\nheight = 1\n"; },
                  ErrorKind::ConfigInvalidField, "config invalid field `window.width`: must be at least 320"},
        CheckCase{"nan width", [](Document& d) { d.sections = "[window]\nwidth = nan\n"; },
                  ErrorKind::ConfigInvalidField, "config invalid field `window.width`: must be at least 320"},
        CheckCase{"infinite width", [](Document& d) { d.sections = "[window]\nwidth = inf\n"; },
                  ErrorKind::ConfigInvalidField, "config invalid field `window.width`: must be at least 320"},
        CheckCase{"low window", [](Document& d) { d.sections = "[window]\nheight = 239\n"; },
                  ErrorKind::ConfigInvalidField, "config invalid field `window.height`: must be at least 240"},
        CheckCase{"nan height", [](Document& d) { d.sections = "[window]\nheight = -nan\n"; },
                  ErrorKind::ConfigInvalidField, "config invalid field `window.height`: must be at least 240"},
        CheckCase{"window before hash",
                  [](Document& d) { d.sections = "window = [100]\npatch = [3, true, false, 'sha1']\n"; },
                  ErrorKind::ConfigInvalidField, "config invalid field `window.width`: must be at least 320"},
        CheckCase{"hash name is folded but not trimmed",
                  [](Document& d) { d.sections = "[patch]\nhash_algorithm = 'Md5 '\n"; }, ErrorKind::ConfigInvalidField,
                  "config invalid field `patch.hash_algorithm`: unsupported hash algorithm: md5 "},
        CheckCase{"other hash", [](Document& d) { d.sections = "[patch]\nhash_algorithm = 'SHA1'\n"; },
                  ErrorKind::ConfigInvalidField,
                  "config invalid field `patch.hash_algorithm`: unsupported hash algorithm: sha1"}));

TEST_F(ConfigLoad, PassesWhatOnlyLaunchTimeChecks) {
    Document document;
    document.root["calls"] = R"({ root = '\bin\game.exe', here = '', dots = 'bin/./game.exe', name = 'a/C:x' })";
    document.root["launcher_url"] = "\"HTTPS://UI.example.com/\"";
    const auto config = load(document);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->launcher_url, "HTTPS://UI.example.com/");
}

TEST_F(ConfigLoad, AllowHttpAcceptsAnyScheme) {
    Document document;
    document.root["launcher_url"] = "\"file:///C:/ui/index.html\"";
    document.root["manifest_url"] = "\"http://patch.example.com/m.toml\"";
    document.root["data_url"] = "\"data:text/plain,x\"";
    document.sections = "[security]\nallow_http = true\n";
    const auto config = load(document);
    ASSERT_TRUE(config) << config.error().message();
    // Desktop start-up refuses it later: the page address has no host.
    const auto origin = launcher_origin(config->launcher_url);
    ASSERT_FALSE(origin);
    EXPECT_EQ(origin.error().message(), "launcher_url invalid: missing host");
}

TEST_F(ConfigLoad, FilesThatAreNotThere) {
    for (const auto& path : {folder.path() / "absent.toml", folder.path() / "no" / "such" / "folder.toml"}) {
        const auto config = load_config(path);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().kind(), ErrorKind::ConfigNotFound);
        EXPECT_EQ(config.error().path(), path.string());
        EXPECT_EQ(config.error().message(), "config not found: " + path.string());
    }
    // A folder on the way that is a file is as good as missing.
    const auto through_file = folder.write("plain", "x") / "launcher.toml";
    const auto config = load_config(through_file);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().kind(), ErrorKind::ConfigNotFound);
}

TEST_F(ConfigLoad, ReadFailures) {
    const auto directory = load_config(folder.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind(), ErrorKind::LocalFileReadFailed);
    EXPECT_EQ(directory.error().message(), "local file read failed `" + folder.path().string() +
                                               "`: " + IoError::from_os(os_facts::folder_read_error).message());

    const auto latin1 = load_config(folder.write("latin1.toml", Document{}.text() + "# caf\xe9\n"));
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().kind(), ErrorKind::LocalFileReadFailed);
    EXPECT_EQ(latin1.error().message(), "local file read failed `" + (folder.path() / "latin1.toml").string() +
                                            "`: stream did not contain valid UTF-8");
}

TEST_F(ConfigLoad, ParseFailuresCarryThePathAndTheBareMessage) {
    Document document;
    document.root.erase("calls");
    const auto path = folder.path() / "launcher.toml";
    const auto missing = load(document);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::ConfigParseFailed);
    EXPECT_EQ(missing.error().message(), "failed to parse config: " + path.string() + ": missing field `calls`");

    const auto syntax = load_config(folder.write("launcher.toml", "title = \"open\n"));
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().kind(), ErrorKind::ConfigParseFailed);
    const std::string message = syntax.error().message();
    const std::string prefix = "failed to parse config: " + path.string() + ": ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    // Only the reader's description: no position, no quoted source line.
    EXPECT_EQ(message.find("line"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_GT(message.size(), prefix.size());
}

// The commented example that the README points publishers to loads as it stands, and the
// defaults its comments give for the [patch] keys are the defaults.
TEST(ExampleConfiguration, LoadsAsWrittenAndStatesTheDefaults) {
    const auto example = std::filesystem::path(KESTRELVANE_SOURCE_DIR) / "examples" / "kestrelvane_launcher.toml";
    const auto config = load_config(example);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->calls.at("client"), "bin/client.exe");
    EXPECT_FALSE(config->is_elevated("client"));
    EXPECT_FALSE(config->security.allow_http);

    std::string text = testing::read_file(example);
    for (const std::string key : {"max_concurrent_downloads", "verify_after_download", "resume_downloads"}) {
        const auto commented = text.find("\n# " + key + " = ");
        ASSERT_NE(commented, std::string::npos) << key;
        text.erase(commented + 1, 2);
    }
    ScratchFolder folder;
    const auto uncommented = load_config(folder.write("launcher.toml", text));
    ASSERT_TRUE(uncommented) << uncommented.error().message();
    const PatchConfig defaults;
    EXPECT_EQ(uncommented->patch.max_concurrent_downloads, defaults.max_concurrent_downloads);
    EXPECT_EQ(uncommented->patch.verify_after_download, defaults.verify_after_download);
    EXPECT_EQ(uncommented->patch.resume_downloads, defaults.resume_downloads);
}

TEST(ConfigPath, BesideTheExecutableNamedByItsStem) {
    const struct {
        const char* exe;
        const char* config;
    } cases[] = {
        {"/games/kv/launcher.exe", "/games/kv/launcher.toml"},
        {"/games/kv/my.launcher.exe", "/games/kv/my.launcher.toml"},
        {"/games/kv/kestrelvane_launcher", "/games/kv/kestrelvane_launcher.toml"},
        {"/games/kv/.launcher", "/games/kv/.launcher.toml"},
        {"/games/kv/launcher.", "/games/kv/launcher.toml"},
        {"launcher.exe", "launcher.toml"},
    };
    for (const auto& c : cases) {
        const auto path = config_path_for_exe(c.exe);
        ASSERT_TRUE(path) << c.exe << ": " << path.error().message();
        EXPECT_EQ(*path, std::filesystem::path(c.config)) << c.exe;  // by component: either separator
    }
}

TEST(ConfigPath, Refusals) {
    // A name that is no Unicode: bytes on POSIX, an unpaired surrogate on Windows.
#ifdef _WIN32
    const std::filesystem::path not_unicode = L"/games/kv/\xD800.exe";
#else
    const std::filesystem::path not_unicode = "/games/kv/\xff\xfe.exe";
#endif
    const struct {
        std::filesystem::path exe;
        std::string reason;
    } cases[] = {
        {"/", "executable path has no parent directory"},
        {"", "executable path has no parent directory"},
        {not_unicode, "executable filename is not valid UTF-8"},
        {"/games/kv/..", "executable filename is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto path = config_path_for_exe(c.exe);
        ASSERT_FALSE(path) << c.exe;
        EXPECT_EQ(path.error().kind(), ErrorKind::ConfigInvalidField);
        EXPECT_EQ(path.error().message(), "config invalid field `exe_path`: " + c.reason) << c.exe;
    }
    // Only the stem must be UTF-8: the folder and the extension may hold any bytes.
    EXPECT_TRUE(config_path_for_exe("/games/\xff/launcher.\xfe"));
}

TEST(UrlField, NamesPickTheVariantAndHttpsIsCheckedLowerCased) {
    EXPECT_EQ(validate_url_field("x", "launcher_url", true).error().kind(), ErrorKind::LauncherUrlInvalid);
    EXPECT_EQ(validate_url_field("x", "manifest_url", true).error().kind(), ErrorKind::ManifestUrlInvalid);
    EXPECT_EQ(validate_url_field("x", "data_url", true).error().kind(), ErrorKind::DataUrlInvalid);
    EXPECT_TRUE(validate_url_field("HtTpS://example.com/#/home", "data_url", true));
    EXPECT_TRUE(validate_url_field("mailto:someone@example.com", "data_url", false));
    const auto http = validate_url_field("HTTP://example.com/", "data_url", true);
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error().message(), "launcher_url must use https in production: HTTP://example.com/");
}

TEST(LauncherOriginOf, SchemeHostAndNonDefaultPort) {
    const struct {
        const char* url;
        LauncherOrigin origin;
    } cases[] = {
        {"https://UI.Example.com/index.html", {"https", "ui.example.com", std::nullopt}},
        {"HTTPS://ui.example.com:443/", {"https", "ui.example.com", std::nullopt}},
        {"https://ui.example.com:8443/", {"https", "ui.example.com", 8443}},
        {"http://127.0.0.1:80/", {"http", "127.0.0.1", std::nullopt}},
        {"http://localhost:0443/", {"http", "localhost", 443}},
        {"http://[::1]:8080/", {"http", "[::1]", 8080}},
        {"custom://host:80/", {"custom", "host", 80}},
        {"https://ui.example.com:/", {"https", "ui.example.com", std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto origin = launcher_origin(c.url);
        ASSERT_TRUE(origin) << c.url << ": " << origin.error().message();
        EXPECT_EQ(*origin, c.origin) << c.url;
    }
    for (const char* hostless : {"file:///C:/ui/index.html", "data:text/html,hi", "https:///x"}) {
        const auto origin = launcher_origin(hostless);
        ASSERT_FALSE(origin) << hostless;
        EXPECT_EQ(origin.error().kind(), ErrorKind::LauncherUrlInvalid);
        EXPECT_EQ(origin.error().message(), "launcher_url invalid: missing host");
    }
    for (const char* broken : {"index.html", "https://ui.example.com:70000/"}) {
        const auto origin = launcher_origin(broken);
        ASSERT_FALSE(origin) << broken;
        EXPECT_EQ(origin.error().kind(), ErrorKind::Url);
        EXPECT_EQ(origin.error().code(), "INTERNAL_ERROR");
    }
}

}  // namespace
}  // namespace kestrelvane
