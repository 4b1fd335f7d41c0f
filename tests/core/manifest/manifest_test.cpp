#include "launcher-core/manifest/manifest.hpp"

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
        // The launcher folder itself, as the empty path would be.
        {".", "empty path"},
        {"./", "empty path"},
        {".//./", "empty path"},
        {"/.", "absolute path"},
        {"./..", "path traversal"},
        // Left to the stricter path rules, which skip the entry with a warning.
        {"C:a", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {"a:b", std::nullopt},
        {".\\", std::nullopt},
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

FileEntry entry(std::string path, std::string_view md5 = lower_md5) {
    return FileEntry{std::move(path), 1, std::string(md5)};
}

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
        {"letter g", manifest_of({entry("a", g_md5)}),
         E::manifest_invalid_path("a", "md5 hash contains non-hex characters")},
        {"letter outside ASCII", manifest_of({entry("a", wide_md5)}),
         E::manifest_invalid_path("a", "md5 hash must be 32 hex characters")},
        {"path before digest", manifest_of({entry("../a", "x")}), E::manifest_invalid_path("../a", "path traversal")},
        {"duplicate by ASCII case", manifest_of({entry("data/A.pak"), entry("Data/a.pak")}),
         E::manifest_duplicate_path("Data/a.pak")},
        {"digest before duplicate", manifest_of({entry("data/A.pak"), entry("Data/a.pak", "00")}),
         E::manifest_invalid_path("Data/a.pak", "md5 hash must be 32 hex characters")},
        // Paths compare as the launcher resolves them.
        {"duplicate by a dot", manifest_of({entry("a.bin"), entry("./a.bin")}), E::manifest_duplicate_path("./a.bin")},
        {"duplicate by a dot inside", manifest_of({entry("d/a.bin"), entry("d/./a.bin")}),
         E::manifest_duplicate_path("d/./a.bin")},
        {"duplicate by separators", manifest_of({entry("x"), entry("a//b/"), entry("A\\.\\B")}),
         E::manifest_duplicate_path("A\\.\\B")},
        {"refused spellings as written",
         manifest_of({entry("a\\..\\b"), entry("a/..\\b"), entry("a.bin"), entry("a.bin.")}), std::nullopt},
        {"no folding outside ASCII", manifest_of({entry("\xC3\x89t\xC3\xA9"), entry("\xC3\xA9t\xC3\xA9")}),
         std::nullopt},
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

constexpr std::string_view accepted_manifest = R"(
manifest_version = 1
hash_algorithm = "MD5"
generated_at = "2024-05-01T12:00:00Z"
channel = "live"

[[files]]
path = "data/client.pak"
size = 512
md5 = "0123456789abcdef0123456789abcdef"

[[files]]
path = "Launcher.cfg"
size = 0
md5 = "0123456789ABCDEF0123456789ABCDEF"
note = "empty"
)";

void expect_two_entries(const Result<Manifest>& manifest, const std::string& label) {
    ASSERT_TRUE(manifest.has_value()) << label << ": " << manifest.error().message();
    ASSERT_EQ(manifest->files.size(), 2u) << label;
    EXPECT_EQ(manifest->files[0].path, "data/client.pak");
    EXPECT_EQ(manifest->files[0].size, 512u);
    EXPECT_EQ(manifest->files[0].md5, lower_md5);
    EXPECT_EQ(manifest->files[1].path, "Launcher.cfg");
    EXPECT_EQ(manifest->files[1].size, 0u);
    EXPECT_EQ(manifest->files[1].md5, upper_md5);
}

TEST(ParseManifest, ReadsEveryField) {
    const Result<Manifest> manifest = parse_manifest(accepted_manifest);
    expect_two_entries(manifest, "headers");
    EXPECT_EQ(manifest->manifest_version, 1);
    EXPECT_EQ(manifest->hash_algorithm, "MD5");
    EXPECT_EQ(manifest->generated_at, "2024-05-01T12:00:00Z");
}

TEST(ParseManifest, EntryForms) {
    const std::string header = "manifest_version = 1\nhash_algorithm = \"md5\"\n";
    const std::string forms[] = {
        R"(files = [
  { path = "data/client.pak", size = 512, md5 = "0123456789abcdef0123456789abcdef" },
  { path = "Launcher.cfg", size = 0, md5 = "0123456789ABCDEF0123456789ABCDEF", note = 1 },
])",
        R"(files = [
  ["data/client.pak", 512, "0123456789abcdef0123456789abcdef"],
  ["Launcher.cfg", 0, "0123456789ABCDEF0123456789ABCDEF", "ignored", { any = [1] }],
])",
        // Header tables and arrays mixed; unknown top-level tables and arrays are skipped.
        R"(files = [["data/client.pak", 512, "0123456789abcdef0123456789abcdef"],
         { path = "Launcher.cfg", md5 = "0123456789ABCDEF0123456789ABCDEF", size = 0 }]
extra = [1, "two", 3.0]
[publisher]
name = { nested = true })",
    };
    for (const std::string& form : forms) expect_two_entries(parse_manifest(header + form), form);

    const Result<Manifest> empty = parse_manifest(header + "files = []");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->files.empty());
    EXPECT_EQ(empty->generated_at, std::nullopt);

    const Result<Manifest> largest =
        parse_manifest(header + R"(files = [["a", 9223372036854775807, "0123456789abcdef0123456789abcdef"]])");
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->files[0].size, 9223372036854775807u);
}

// Each document must fail while being read, whatever the acceptance rules would say after.
TEST(ParseManifest, MappingFailuresAreParseFailures) {
    const std::string version = "manifest_version = 1\n";
    const std::string hash = "hash_algorithm = \"md5\"\n";
    const std::string digest = "\"0123456789abcdef0123456789abcdef\"";
    struct Case {
        std::string document;
        std::string text_start;  // the reader's text begins so
    };
    const Case cases[] = {
        {"", "missing field `manifest_version`"},
        {"# only a comment\n", "missing field `manifest_version`"},
        {version + hash, "missing field `files`"},
        {"hash_algorithm = \"md5\"\nfiles = []\n", "missing field `manifest_version`"},
        {"Manifest_Version = 1\n" + hash + "files = []\n", "missing field `manifest_version`"},
        {"manifest_version = 1.0\n" + hash + "files = []\n", "invalid type: floating point `1.0`, expected i64"},
        {"manifest_version = \"1\"\n" + hash + "files = []\n", "invalid type: string \"1\", expected i64"},
        // A wrong value wins over a missing key, wherever they stand.
        {"files = 5\n", "invalid type: integer `5`, expected a sequence"},
        {version + hash + "[files]\npath = \"a\"\n", "invalid type: map, expected a sequence"},
        {version + hash + "generated_at = 2024-05-01T12:00:00Z\nfiles = []\n",
         "invalid type: date-time `2024-05-01T12:00:00Z`, expected a string"},
        {version + hash + "files = [[\"a\", -1, " + digest + "]]\n", "invalid value: integer `-1`, expected u64"},
        {version + hash + "files = [[\"a\", 1.5, " + digest + "]]\n",
         "invalid type: floating point `1.5`, expected u64"},
        {version + hash + "files = [[\"a\", \"1\", " + digest + "]]\n", "invalid type: string \"1\", expected u64"},
        {version + hash + "files = [[\"a\", 1]]\n", "invalid length 2, expected struct FileEntry with 3 elements"},
        {version + hash + "files = [[1, \"a\", " + digest + "]]\n", "invalid type: integer `1`, expected a string"},
        {version + hash + "files = [\"a\"]\n", "invalid type: string \"a\", expected struct FileEntry"},
        {version + hash + "files = [1979-05-27]\n", "invalid type: date `1979-05-27`, expected struct FileEntry"},
        {version + hash + "[[files]]\npath = \"a\"\nsize = 1\n", "missing field `md5`"},
        {version + hash + "[[files]]\npath = \"a\"\nPath = \"b\"\nsize = 1\nmd5 = " + digest +
             "\n[[files]]\npath = \"c\"\n",
         "missing field `size`"},
        {version + version + hash + "files = []\n", ""},
        {version + hash + "files = [\n", ""},
    };
    for (const Case& c : cases) {
        const Result<Manifest> manifest = parse_manifest(c.document);
        ASSERT_FALSE(manifest.has_value()) << c.document;
        EXPECT_EQ(manifest.error().kind(), ErrorKind::ManifestParseFailed) << c.document;
        EXPECT_TRUE(manifest.error().message().starts_with("manifest parse failed: " + c.text_start))
            << c.document << "\n"
            << manifest.error().message();
    }
}

TEST(ParseManifest, FailureTextSaysWhere) {
    const std::string head = "manifest_version = 1\nhash_algorithm = \"md5\"\n";
    struct Case {
        std::string document;
        std::string message;
    };
    const Case cases[] = {
        {head + "[[files]]\npath = \"a\"\nsize = 1\nmd5 = \"0123456789abcdef0123456789abcdef\"\n"
                "[[files]]\npath = \"b\"\nsize = -4\n",
         "manifest parse failed: invalid value: integer `-4`, expected u64 for key `files[1].size` at line 9 column 8"},
        {head + "[[files]]\npath = \"a\"\n",
         "manifest parse failed: missing field `size` for key `files[0]` at line 3 column 1"},
        // The root table starts the document, so its position says nothing.
        {head, "manifest parse failed: missing field `files`"},
        {head + "files = [\n",
         "manifest parse failed: Error while parsing array: encountered end-of-file at line 3 column 11"},
    };
    for (const Case& c : cases) {
        const Result<Manifest> manifest = parse_manifest(c.document);
        ASSERT_FALSE(manifest.has_value()) << c.document;
        EXPECT_EQ(manifest.error().message(), c.message);
    }
}

// The same document with a space after every "[[files]]" header: the same TOML, but with no
// line to cut at, so it is read whole.
std::string uncut(std::string text) {
    for (std::size_t at = 0; (at = text.find("[[files]]", at)) != std::string::npos; at += 10) text.insert(at + 9, " ");
    return text;
}

void expect_same_reading(const Result<Manifest>& pieces, const Result<Manifest>& whole, const std::string& label) {
    ASSERT_EQ(pieces.has_value(), whole.has_value()) << label;
    if (!whole) {
        EXPECT_EQ(pieces.error().debug_text(), whole.error().debug_text()) << label;
        return;
    }
    EXPECT_EQ(pieces->manifest_version, whole->manifest_version) << label;
    EXPECT_EQ(pieces->hash_algorithm, whole->hash_algorithm) << label;
    EXPECT_EQ(pieces->generated_at, whole->generated_at) << label;
    ASSERT_EQ(pieces->files.size(), whole->files.size()) << label;
    for (std::size_t i = 0; i < whole->files.size(); ++i) {
        EXPECT_EQ(pieces->files[i].path, whole->files[i].path) << label;
        EXPECT_EQ(pieces->files[i].size, whole->files[i].size) << label;
        EXPECT_EQ(pieces->files[i].md5, whole->files[i].md5) << label;
    }
}

// Read a piece at a time (here also cut at every header), a manifest must read exactly as the
// whole text does: the same entries, or the same failure with its place in the whole document.
TEST(ParseManifest, InPiecesReadsAsTheWholeText) {
    const std::string head = "manifest_version = 1\nhash_algorithm = \"MD5\"\ngenerated_at = \"today\"\n";
    const auto entry = [](std::string_view path, std::string_view extra = "") {
        return "[[files]]\npath = \"" + std::string(path) +
               "\"\nsize = 3\nmd5 = \"0123456789abcdef0123456789abcdef\"\n" + std::string(extra);
    };
    std::string deep_key;
    for (int i = 0; i < 300; ++i) deep_key += ".x";
    // Deep enough to overflow a thread's stack, were it read.
    std::string very_deep_key = "x";
    for (int i = 0; i < 100'000; ++i) very_deep_key += ".x";
    const std::string documents[] = {
        head + entry("a") + entry("b", "note = 1\n[files.meta]\nx = 2\n") + entry("c"),
        "manifest_version = 1\r\nhash_algorithm = \"md5\"\r\n[[files]]\r\npath = \"a\"\r\nsize = 3\r\n"
        "md5 = \"0123456789abcdef0123456789abcdef\"\r\n[[files]]\r\npath = \"b\"\r\nsize = 3\r\n"
        "md5 = \"0123456789abcdef0123456789abcdef\"\r\n",
        // A header line inside a multi-line string belongs to the string.
        head + entry("a", "note = \"\"\"\n[[files]]\npath = \"x\"\n\"\"\"\n") + entry("b"),
        head + entry("a", "note = '''\n[[files]]\n'''\n") + entry("b"),
        // Tables of the top level after the entries, once and twice.
        head + entry("a") + "[publisher]\nname = \"p\"\n" + entry("b"),
        head + entry("a") + "[publisher]\nname = \"p\"\n" + entry("b") + "[publisher]\nname = \"q\"\n",
        head + "[publisher.site]\nurl = \"u\"\n" + entry("a") + "[publisher]\nname = \"p\"\n",
        // `files` named in the head as well as by headers.
        head + "files = []\n" + entry("a"),
        head + "files.x = 1\n" + entry("a"),
        head + "[files]\n" + entry("a"),
        head + entry("a") + "[files]\npath = \"b\"\n",
        // Failures far into the document keep their line.
        head + entry("a") + entry("b") + "[[files]]\npath = \"c\"\nsize = -1\n",
        head + entry("a") + entry("b") + "[[files]]\npath = \"c\"\nsize = 3\n",
        head + entry("a") + entry("b") + "[[files]]\npath = = \"c\"\n",
        head + entry("a") + entry("A"),
        "hash_algorithm = \"md5\"\n" + entry("a"),
        "manifest_version = 2\n" + entry("a"),
        head + "key = [\n" + entry("a") + "]\n",
        // Nesting too deep for the reader, within one entry: refused as the whole text is.
        head + entry("a") + entry("b", "[files" + deep_key + "]\n") + entry("c"),
        // A header line inside a string starts a piece that would nest too deep if read alone:
        // the whole text, where it is string content, is what counts.
        head + entry("a", "note = \"\"\"\n") + entry("b", very_deep_key + " = 1\n") + "[[files]]\n\"\"\"\n" +
            entry("c"),
        entry("a") + entry("b"),
    };
    for (const std::string& document : documents) {
        expect_same_reading(parse_manifest(document, 1), parse_manifest(uncut(document)), document);
        expect_same_reading(parse_manifest(document), parse_manifest(uncut(document)), document);
    }

    // Enough entries for the program's own piece size to cut several times.
    std::string large = head;
    for (int i = 0; i < 3000; ++i) large += entry("data/file-" + std::to_string(i) + ".bin");
    const Result<Manifest> manifest = parse_manifest(large);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message();
    ASSERT_EQ(manifest->files.size(), 3000u);
    EXPECT_EQ(manifest->files[2999].path, "data/file-2999.bin");
    expect_same_reading(manifest, parse_manifest(uncut(large)), "3,000 entries");
}

TEST(ParseManifest, AcceptanceRulesRunAfterReading) {
    const std::string files =
        "files = [[\"a\", 1, \"0123456789abcdef0123456789abcdef\"], [\"A\", 1, "
        "\"0123456789abcdef0123456789abcdef\"]]\n";
    struct Case {
        std::string document;
        std::string debug;
    };
    const Case cases[] = {
        {"manifest_version = 2\nhash_algorithm = \"sha1\"\n" + files, "ManifestUnsupportedVersion(2)"},
        {"manifest_version = 1\nhash_algorithm = \"md5 \"\n" + files, R"(ManifestUnsupportedHash("md5 "))"},
        {"manifest_version = 1\nhash_algorithm = \"md5\"\n" + files, R"(ManifestDuplicatePath { path: "A" })"},
    };
    for (const Case& c : cases) {
        const Result<Manifest> manifest = parse_manifest(c.document);
        ASSERT_FALSE(manifest.has_value()) << c.document;
        EXPECT_EQ(manifest.error().debug_text(), c.debug);
    }
}

}  // namespace
}  // namespace kestrelvane
