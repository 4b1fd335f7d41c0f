#include "launcher-core/config/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kestrelvane {
namespace {

using namespace std::string_literals;

// The five required scalar keys; `calls` is added by each case.
const std::string scalars = R"(config_version = 1
title = "Kv"
launcher_url = "https://ui.example.com/"
manifest_url = "https://patch.example.com/manifest.toml"
data_url = "https://patch.example.com/data/"
)";

// The scalars without config_version, for cases that set it themselves.
const std::string unversioned = scalars.substr(scalars.find('\n') + 1);

// Inline, so that root keys may follow it.
const std::string minimal = scalars + "calls = { game = \"bin/game.exe\" }\n";

Config read_ok(const std::string& text) {
    auto config = read_config_document(text);
    EXPECT_TRUE(config) << config.error();
    return config ? *config : Config{};
}

std::string failure_of(const std::string& text) {
    auto config = read_config_document(text);
    EXPECT_FALSE(config) << text;
    return config ? std::string() : config.error();
}

TEST(ConfigDocument, OnlyRequiredKeysGiveEveryDefault) {
    const Config config = read_ok(minimal);
    EXPECT_EQ(config.config_version, 1);
    EXPECT_EQ(config.title, "Kv");
    EXPECT_EQ(config.data_url, "https://patch.example.com/data/");
    EXPECT_EQ(config.calls.size(), 1u);
    EXPECT_EQ(config.calls.at("game"), "bin/game.exe");
    EXPECT_TRUE(config.call_options.empty());
    EXPECT_EQ(config.window.width, 1280.0);
    EXPECT_EQ(config.window.height, 800.0);
    EXPECT_TRUE(config.window.resizable);
    EXPECT_EQ(config.patch.max_concurrent_downloads, 3u);
    EXPECT_TRUE(config.patch.verify_after_download);
    EXPECT_FALSE(config.patch.resume_downloads);
    EXPECT_EQ(config.patch.hash_algorithm, "md5");
    EXPECT_FALSE(config.security.allow_http);
    EXPECT_EQ(default_hash_algorithm(), "md5");
}

struct FailureCase {
    const char* what;
    std::string document;
    std::string message;
};

class ConfigDocumentFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConfigDocumentFailure, NamesTheFirstFault) {
    EXPECT_EQ(failure_of(GetParam().document), GetParam().message) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, ConfigDocumentFailure,
    testing::Values(
        FailureCase{"empty", "", "missing field `config_version`"},
        FailureCase{"comments only", "# nothing\n\n# here\n", "missing field `config_version`"},
        FailureCase{"no calls", scalars, "missing field `calls`"},
        FailureCase{"missing keys in declared order",
                    "config_version = 1\nmanifest_url = \"a\"\ndata_url = \"b\"\n[calls]\n", "missing field `title`"},
        FailureCase{"key names are case-sensitive", "config_version = 1\nTitle = \"Kv\"\n", "missing field `title`"},
        FailureCase{"a wrong value beats a missing key", "title = 5\n", "invalid type: integer `5`, expected a string"},
        FailureCase{"a wrong value beats a missing key after it", "config_version = 1\n[window]\nwidth = \"w\"\n",
                    "invalid type: string \"w\", expected f64"},
        FailureCase{"value failures in document order, not declared order", "launcher_url = 1\ntitle = 2\n",
                    "invalid type: integer `1`, expected a string"},
        FailureCase{"version as float", "config_version = 1.0\n", "invalid type: floating point `1.0`, expected i64"},
        FailureCase{"version as string", "config_version = \"1\"\n", "invalid type: string \"1\", expected i64"},
        FailureCase{"version as boolean", "config_version = true\n", "invalid type: boolean `true`, expected i64"},
        FailureCase{"title as date", "config_version = 1\ntitle = 1979-05-27\n",
                    "invalid type: date `1979-05-27`, expected a string"},
        FailureCase{"title as table", "config_version = 1\ntitle = {}\n", "invalid type: map, expected a string"},
        FailureCase{"negative count", minimal + "[patch]\nmax_concurrent_downloads = -1\n",
                    "invalid value: integer `-1`, expected u64"},
        FailureCase{"float count", minimal + "[patch]\nmax_concurrent_downloads = 1.5\n",
                    "invalid type: floating point `1.5`, expected u64"},
        FailureCase{"window as string", minimal + "window = \"big\"\n",
                    "invalid type: string \"big\", expected struct WindowConfig"},
        FailureCase{"patch as boolean", minimal + "patch = true\n",
                    "invalid type: boolean `true`, expected struct PatchConfig"},
        FailureCase{"security as integer", minimal + "security = 5\n",
                    "invalid type: integer `5`, expected struct SecurityConfig"},
        FailureCase{"call options entry as integer", minimal + "call_options = { game = 5 }\n",
                    "invalid type: integer `5`, expected struct CallOptions"},
        FailureCase{"elevated as string", minimal + "[call_options.game]\nelevated = \"yes\"\n",
                    "invalid type: string \"yes\", expected a boolean"},
        FailureCase{"calls value as integer", scalars + "[calls]\ngame = 5\n",
                    "invalid type: integer `5`, expected a string"},
        FailureCase{"calls as string", scalars + "calls = \"game\"\n", "invalid type: string \"game\", expected a map"},
        FailureCase{"calls as array", scalars + "calls = [\"game\"]\n", "invalid type: sequence, expected a map"},
        FailureCase{"call options as array", minimal + "call_options = []\n", "invalid type: sequence, expected a map"},
        FailureCase{"array form checks kinds", minimal + "window = [1024, \"tall\"]\n",
                    "invalid type: string \"tall\", expected f64"},
        FailureCase{"quotes inside a wrong value", minimal + "window = 'a\"b'\n",
                    "invalid type: string \"a\\\"b\", expected struct WindowConfig"}));

TEST(ConfigDocument, SectionsTakeDefaultsForWhatTheyOmit) {
    const Config window_only = read_ok(minimal + "[window]\nwidth = 1024\n");
    EXPECT_EQ(window_only.window.width, 1024.0);
    EXPECT_EQ(window_only.window.height, 800.0);
    EXPECT_TRUE(window_only.window.resizable);

    const Config empty_window = read_ok(minimal + "[window]\n");
    EXPECT_EQ(empty_window.window.width, 1280.0);
    EXPECT_EQ(empty_window.window.height, 800.0);

    const Config patch = read_ok(minimal + "[patch]\nmax_concurrent_downloads = 8\n");
    EXPECT_EQ(patch.patch.max_concurrent_downloads, 8u);
    EXPECT_EQ(patch.patch.hash_algorithm, "md5");
    EXPECT_TRUE(patch.patch.verify_after_download);
    EXPECT_FALSE(patch.patch.resume_downloads);

    EXPECT_EQ(read_ok(minimal + "[patch]\nhash_algorithm = \"MD5\"\n").patch.hash_algorithm, "MD5");
    EXPECT_EQ(read_ok(minimal + "[patch]\nmax_concurrent_downloads = 0\n").patch.max_concurrent_downloads, 0u);
    EXPECT_EQ(read_ok(minimal + "[call_options.game]\n").call_options.at("game").elevated, false);
}

TEST(ConfigDocument, NumbersKeepTheirValues) {
    EXPECT_EQ(read_ok(minimal + "window = { width = 1024.5 }\n").window.width, 1024.5);
    EXPECT_TRUE(std::isnan(read_ok(minimal + "window = { width = nan }\n").window.width));
    EXPECT_TRUE(std::isinf(read_ok(minimal + "window = { height = -inf }\n").window.height));
    EXPECT_EQ(read_ok("config_version = 2\n" + unversioned + "calls = {}\n").config_version, 2);
    // The whole signed range passes the mapping; the version check comes later.
    EXPECT_EQ(read_ok("config_version = -9223372036854775808\n" + unversioned + "calls = {}\n").config_version,
              INT64_MIN);
    EXPECT_EQ(
        read_ok(minimal + "[patch]\nmax_concurrent_downloads = 9223372036854775807\n").patch.max_concurrent_downloads,
        9223372036854775807u);
}

TEST(ConfigDocument, ArrayFormHoldsValuesInDeclaredOrder) {
    const Config pair = read_ok(minimal + "window = [1024, 768]\n");
    EXPECT_EQ(pair.window.width, 1024.0);
    EXPECT_EQ(pair.window.height, 768.0);
    EXPECT_TRUE(pair.window.resizable);

    const Config none = read_ok(minimal + "window = []\n");
    EXPECT_EQ(none.window.width, 1280.0);
    EXPECT_EQ(none.window.height, 800.0);

    // Values after the last field are ignored unexamined.
    const Config extra = read_ok(minimal + "window = [1024, 768, false, \"ignored\", {}]\n");
    EXPECT_FALSE(extra.window.resizable);

    EXPECT_TRUE(read_ok(minimal + "call_options = { game = [true] }\n").call_options.at("game").elevated);
    EXPECT_EQ(read_ok(minimal + "patch = [1, false, true, \"MD5\"]\n").patch.hash_algorithm, "MD5");
}

TEST(ConfigDocument, TableFormsAndUnknownKeysChangeNothing) {
    const Config config = read_ok(scalars + R"(
unknown_root = { deep = [1, 2, { x = "y" }] }
calls.game = "bin/game.exe"
calls."" = "empty alias, refused later"
calls."  " = 'blank alias'
security = { allow_http = true, note = 5 }

[window]
resizable = false
shadow = "extra"

[patch.extra]
anything = 1979-05-27T07:32:00Z

[call_options.game]
elevated = true
later = [1, 2]

[[unknown_array]]
x = 1
)");
    EXPECT_EQ(config.calls.size(), 3u);
    EXPECT_EQ(config.calls.at(""), "empty alias, refused later");
    EXPECT_TRUE(config.security.allow_http);
    EXPECT_FALSE(config.window.resizable);
    EXPECT_EQ(config.patch.hash_algorithm, "md5");
    EXPECT_TRUE(config.is_elevated("game"));
    EXPECT_FALSE(config.is_elevated("Game"));
    EXPECT_FALSE(config.is_elevated("other"));
    EXPECT_FALSE(read_ok(minimal).is_elevated("game"));
}

TEST(ConfigDocument, StringsAreKeptAsWritten) {
    const Config config = read_ok(R"(config_version = 1
title = """
  Kestrel  Vane """
launcher_url = 'HTTPS://UI.example.com/'
manifest_url = '''https://patch.example.com/m.toml'''
data_url = "https://patch.example.com/d/\u00e9"
[calls]
"Play Now" = 'bin\game.exe'
)");
    EXPECT_EQ(config.title, "  Kestrel  Vane ");
    EXPECT_EQ(config.launcher_url, "HTTPS://UI.example.com/");
    EXPECT_EQ(config.data_url, "https://patch.example.com/d/\xc3\xa9");
    EXPECT_EQ(config.calls.at("Play Now"), "bin\\game.exe");
}

// Hostile documents must come back as a failure text, never as a crash or a hang.
TEST(ConfigDocument, HostileInputIsRefusedCleanly) {
    const std::string deep_arrays = "config_version = " + std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_tables = "x = " + [] {
        std::string text;
        for (int i = 0; i < 50000; ++i) text += "{a=";
        return text;
    }();
    // Dotted keys build tables without the reader's nesting limit; deep enough, they would
    // overflow the stack of the recursive walk over the finished tree.
    std::string dotted;
    for (int i = 0; i < 200000; ++i) dotted += "a.";
    const std::string deep_headers = "[" + dotted + "b]\nx = 1\n";
    const std::string deep_key = dotted + "b = 1\n";
    const std::string deep_inline = "x = " + [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "{a.a.a = ";
        return text + "1" + std::string(200, '}');
    }();
    const std::string cases[] = {
        deep_arrays,
        deep_tables,
        deep_headers,
        deep_key,
        deep_inline,
        "config_version = 99999999999999999999999999999999\n",
        "config_version = 1e99999\n",
        "config_version = 0x1ffffffffffffffff\n",
        "title = \"\xff\xfe\"\n",
        "title = \"caf\xc3\"\n",
        "\xef\xbb\xbf\xff = 1\n",
        "title = \"a\0b\"\n"s,
        "ti\0tle = 1\n"s,
        "\0"s,
        "config_version = 1\nconfig_version = 1\n",
        "[window]\n[window]\n",
        "title = \"unterminated\n",
        std::string(1 << 20, '['),
    };
    for (const std::string& text : cases) {
        const auto config = read_config_document(text);
        EXPECT_FALSE(config) << text.substr(0, 40);
        if (!config) {
            EXPECT_FALSE(config.error().empty());
        }
    }
    // Deep nesting under an unknown key is within the reader's limit and skipped unexamined; dots
    // in strings, comments and numbers build nothing.
    std::string numbers = "[";
    for (int i = 0; i < 5000; ++i) numbers += "1.5, ";
    const std::string harmless = minimal + "junk = " + std::string(200, '[') + std::string(200, ']') + "\n" +
                                 "floats = " + numbers + "2.5]\n" + "text = \"" + dotted + "\" # " + dotted + "\n" +
                                 "more = \'\'\'" + dotted + "\'\'\'\'\n" + "[deep.er.table]\nkey = 1\n";
    EXPECT_TRUE(read_config_document(harmless)) << read_config_document(harmless).error();
}

}  // namespace
}  // namespace kestrelvane
