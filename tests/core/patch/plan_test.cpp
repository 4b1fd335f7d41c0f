#include "launcher-core/patch/plan.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "launcher-core/os/windows/wide_text.hpp"
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "launcher-core/os/io_error.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

using testing::ScratchFolder;

constexpr const char* md5_of_abc = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* md5_of_empty = "d41d8cd98f00b204e9800998ecf8427e";

#ifdef _WIN32
// A file held open with no sharing: the file system lists it with length 0, but nobody else can
// open it for reading.
class UnreadableFile {
public:
    explicit UnreadableFile(const std::filesystem::path& path)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the held file");
    }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;
    ~UnreadableFile() { ::CloseHandle(handle_); }

    // What opening it for reading fails with.
    static constexpr int open_error = ERROR_SHARING_VIOLATION;

private:
    HANDLE handle_;
};
#else
// A bound Unix socket: the file system lists it with length 0, but it cannot be opened for
// reading, even by root.
class UnreadableFile {
public:
    explicit UnreadableFile(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto text = path.string();
        if (fd_ < 0 || text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind failed");
    }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;
    ~UnreadableFile() { ::close(fd_); }

    static constexpr int open_error = ENXIO;

private:
    int fd_;
};
#endif

// An entry whose existence test fails for another reason than absence: a link to itself on
// POSIX (ELOOP), a name that Windows refuses (ERROR_INVALID_NAME).
std::string entry_whose_existence_test_fails(const std::filesystem::path& folder) {
#ifdef _WIN32
    (void)folder;
    return "lo<op";
#else
    std::filesystem::create_symlink("loop", folder / "loop");
    return "loop";
#endif
}

// Every entry with its full path under the folder, as screening forms it.
std::vector<KeptEntry> all_of(const std::filesystem::path& folder, const std::vector<FileEntry>& entries) {
    std::vector<KeptEntry> kept;
    for (auto& screened : screen_manifest_entries(entries, folder, folder / "launcher", folder / "launcher.toml")) {
        if (screened.refusal) throw std::runtime_error(screened.refusal->message());
        kept.push_back(std::move(screened.kept));
    }
    return kept;
}

TEST(BuildPlan, ClassifiesEachEntryAndKeepsManifestOrder) {
    ScratchFolder folder;
    folder.write("good.bin", "abc");
    folder.write("empty.bin", "");
    folder.write("data/other.bin", "abd");
    folder.write("short.bin", "ab");
    const UnreadableFile unreadable(folder.path() / "socket");
    const std::string loop = entry_whose_existence_test_fails(folder.path());

    const std::vector<FileEntry> entries = {
        {"good.bin", 3, "900150983CD24FB0D6963F7D28E17F72"},  // upper-case digits still match
        {"absent.bin", 7, md5_of_abc},
        {"empty.bin", 0, md5_of_empty},
        {"data/other.bin", 3, md5_of_abc},
        {"short.bin", 3, md5_of_abc},
        {"socket", 5, md5_of_empty},  // another size: never opened, so no read failure
        {loop, 2, md5_of_abc},        // the existence test fails: planned as missing
    };
    const auto plan = build_plan(folder.path(), all_of(folder.path(), entries));
    ASSERT_TRUE(plan) << plan.error().message();

    EXPECT_EQ(plan->checked_files, 7u);
    EXPECT_EQ(plan->valid_files, 2u);
    EXPECT_EQ(plan->missing_files, 2u);
    EXPECT_EQ(plan->changed_files, 3u);
    EXPECT_EQ(plan->protected_skipped, 0u);
    EXPECT_EQ(plan->files_to_download, 5u);
    EXPECT_EQ(plan->bytes_to_download, 7u + 3 + 3 + 5 + 2);
    // Paths as written and sizes from the manifest, not from the local files.
    const std::vector<PlanItem> expected = {
        {"absent.bin", PlanReason::Missing, 7},
        {"data/other.bin", PlanReason::HashMismatch, 3},
        {"short.bin", PlanReason::SizeMismatch, 3},
        {"socket", PlanReason::SizeMismatch, 5},
        {loop, PlanReason::Missing, 2},
    };
    ASSERT_EQ(plan->items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan->items[i].path, expected[i].path);
        EXPECT_EQ(plan->items[i].reason, expected[i].reason) << expected[i].path;
        EXPECT_EQ(plan->items[i].size, expected[i].size) << expected[i].path;
    }
}

TEST(BuildPlan, FileOfTheRightSizeThatCannotBeOpenedEndsThePlan) {
    ScratchFolder folder;
    const UnreadableFile unreadable(folder.path() / "socket");
    const std::vector<FileEntry> entries = {{"socket", 0, md5_of_empty}};

    const auto plan = build_plan(folder.path(), all_of(folder.path(), entries));
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind(), ErrorKind::LocalFileReadFailed);
    const auto absolute = (folder.path() / "socket").string();
    EXPECT_EQ(plan.error().path(), absolute);
    EXPECT_EQ(plan.error().message(),
              "local file read failed `" + absolute + "`: " + IoError::from_os(UnreadableFile::open_error).message());
}

// The check opens each file relative to the folder it was handed; a path outside that folder is
// opened by its full path, with the same verdicts.
TEST(BuildPlan, PathsOutsideTheCheckedFolderAreCheckedAsWell) {
    ScratchFolder folder;
    ScratchFolder elsewhere;
    folder.write("good.bin", "abc");
    folder.write("data/changed.bin", "abd");
    const std::vector<FileEntry> entries = {
        {"good.bin", 3, md5_of_abc}, {"data/changed.bin", 3, md5_of_abc}, {"absent.bin", 3, md5_of_abc}};
    const auto kept = all_of(folder.path(), entries);
    for (const auto& root : {folder.path(), elsewhere.path(), folder.path() / "data"}) {
        const auto plan = build_plan(root, kept);
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->valid_files, 1u) << root;
        ASSERT_EQ(plan->items.size(), 2u) << root;
        EXPECT_EQ(plan->items[0].reason, PlanReason::HashMismatch) << root;
        EXPECT_EQ(plan->items[1].reason, PlanReason::Missing) << root;
    }
}

// Screening spreads a long manifest over several threads: every verdict still stands at its
// entry's place.
TEST(Screening, LongManifestsKeepEveryVerdictInPlace) {
    ScratchFolder folder;
    std::vector<FileEntry> entries;
    for (int i = 0; i < 5000; ++i)
        entries.push_back({i % 997 == 5 ? "../x-" + std::to_string(i) : "data/f-" + std::to_string(i), 1, md5_of_abc});
    const auto screened = screen_manifest_entries(entries, folder.path(), folder.path() / "launcher",
                                                  folder.path() / "launcher.toml");
    ASSERT_EQ(screened.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(screened[i].kept.entry, &entries[i]);
        if (i % 997 == 5) {
            ASSERT_TRUE(screened[i].refusal) << i;
            EXPECT_EQ(screened[i].refusal->message(),
                      "invalid manifest path `" + entries[i].path + "`: path traversal");
        } else {
            ASSERT_FALSE(screened[i].refusal) << i;
            EXPECT_EQ(screened[i].kept.local, (folder.path() / "data" / ("f-" + std::to_string(i))).native());
        }
    }
}

TEST(Screening, RefusesProtectedFilesAndPathRuleFailuresInManifestOrder) {
    ScratchFolder folder;
    const auto exe = folder.path() / "kestrelvane_launcher";
    const auto config = folder.path() / "kestrelvane_launcher.toml";
    const std::vector<FileEntry> entries = {
        {"data/client.pak", 1, md5_of_abc},           {"Kestrelvane_Launcher", 1, md5_of_abc},
        {"..\\outside.bin", 1, md5_of_abc},  // passes the manifest's own rule, not the path rules
        {"KESTRELVANE_LAUNCHER.TOML", 1, md5_of_abc}, {"./kestrelvane_launcher.toml.bak", 1, md5_of_abc},
    };

    const auto screened = screen_manifest_entries(entries, folder.path(), exe, config);
    ASSERT_EQ(screened.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(screened[i].kept.entry, &entries[i]);
    // A kept entry carries its full path, which the local check opens as it is.
    EXPECT_EQ(screened[0].kept.local, (folder.path() / "data" / "client.pak").native());
    EXPECT_EQ(screened[4].kept.local, (folder.path() / "kestrelvane_launcher.toml.bak").native());

    EXPECT_FALSE(screened[0].refusal);
    EXPECT_FALSE(screened[4].refusal);
    ASSERT_TRUE(screened[1].refusal && screened[2].refusal && screened[3].refusal);
    EXPECT_EQ(screened[1].refusal->message(),
              "protected file skipped: " + (folder.path() / "Kestrelvane_Launcher").string());
    EXPECT_EQ(screened[2].refusal->message(), "invalid manifest path `..\\outside.bin`: path traversal");
    EXPECT_EQ(screened[3].refusal->kind(), ErrorKind::ProtectedFileSkipped);

    // The single-entry form gives the same verdict.
    const auto single = screen_manifest_entry(folder.path(), entries[1], exe, config);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().message(), screened[1].refusal->message());
    EXPECT_TRUE(screen_manifest_entry(folder.path(), entries[0], exe, config));
}

// The temporary folder is the run's own: a manifest file in it would be swept as a left-over
// download, and one in its place would keep every download out.
TEST(Screening, RefusesTheTemporaryFolderAndWhatLiesInIt) {
    ScratchFolder folder;
    const std::vector<FileEntry> entries = {
        {".kestrelvane/0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp", 1, md5_of_abc},
        {".kestrelvane", 1, md5_of_abc},
        {"./.KestrelVane\\notes\\a.txt", 1, md5_of_abc},  // every spelling of the folder, as on Windows
        {".kestrelvane.txt", 1, md5_of_abc},
        {".kestrelvane-old/a.bin", 1, md5_of_abc},
        {"data/.kestrelvane/a.bin", 1, md5_of_abc},
    };

    const auto screened = screen_manifest_entries(entries, folder.path(), folder.path() / "launcher",
                                                  folder.path() / "launcher.toml");

    ASSERT_EQ(screened.size(), entries.size());
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(screened[i].refusal) << entries[i].path;
        EXPECT_EQ(screened[i].refusal->kind(), ErrorKind::ProtectedFileSkipped) << entries[i].path;
    }
    EXPECT_EQ(screened[0].refusal->message(),
              "protected file skipped: " +
                  (folder.path() / ".kestrelvane" / "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp").string());
    for (std::size_t i = 3; i < entries.size(); ++i) EXPECT_FALSE(screened[i].refusal) << entries[i].path;
}

// Another name that the system resolves to `existing`, in the same folder: its short 8.3 name
// on Windows; on POSIX, which has no other spelling in a plain folder, a hard link to a file.
std::string other_name_of(const std::filesystem::path& existing) {
#ifdef _WIN32
    std::wstring short_path(MAX_PATH, L'\0');
    const DWORD length = ::GetShortPathNameW(existing.c_str(), short_path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no short name");
    short_path.resize(length);
    const std::string name = utf8_from_wide(std::filesystem::path(short_path).filename().native());
    if (name == utf8_from_wide(existing.filename().native())) throw std::runtime_error("the short name is the name");
    return name;
#else
    const std::string name = "other-" + existing.filename().string();
    std::filesystem::create_hard_link(existing, existing.parent_path() / name);
    return name;
#endif
}

// The identity of a file tells where its name does not: by any other name, the executable, the
// configuration and (where the system has another spelling for a folder) the temporary folder
// are refused, and of two entries that reach one file only the first is kept.
TEST(Screening, RefusesEveryOtherSpellingOfAProtectedOrAlreadyListedFile) {
    ScratchFolder folder;
    const auto exe = folder.write("kestrelvane_launcher", "program");
    const auto config = folder.write("kestrelvane_launcher.toml", "config_version = 1");
    const auto data = folder.write("data/long-named-file.bin", "abc");
    std::vector<FileEntry> entries = {
        {other_name_of(exe), 1, md5_of_abc},         {other_name_of(config), 1, md5_of_abc},
        {"data/long-named-file.bin", 3, md5_of_abc}, {"data/" + other_name_of(data), 3, md5_of_abc},
        {"data/absent-file.bin", 3, md5_of_abc},
    };
#ifdef _WIN32
    std::filesystem::create_directory(folder.path() / ".kestrelvane");
    const std::string temp_folder = other_name_of(folder.path() / ".kestrelvane");
    entries.push_back({temp_folder, 1, md5_of_abc});
    entries.push_back({temp_folder + "/x.bin", 1, md5_of_abc});
#endif

    const auto screened = screen_manifest_entries(entries, folder.path(), exe, config);

    ASSERT_EQ(screened.size(), entries.size());
    for (std::size_t i : {0u, 1u, 5u, 6u}) {
        if (i >= entries.size()) break;
        ASSERT_TRUE(screened[i].refusal) << entries[i].path;
        EXPECT_EQ(screened[i].refusal->kind(), ErrorKind::ProtectedFileSkipped) << entries[i].path;
        EXPECT_TRUE(screened[i].kept.local.empty());
    }
    EXPECT_EQ(screened[0].refusal->message(), "protected file skipped: " + (folder.path() / entries[0].path).string());
    EXPECT_FALSE(screened[2].refusal);
    ASSERT_TRUE(screened[3].refusal);
    EXPECT_EQ(screened[3].refusal->debug_text(), LauncherError::manifest_duplicate_path(entries[3].path).debug_text());
    EXPECT_FALSE(screened[4].refusal);
    // One entry alone has no second spelling to be refused for.
    EXPECT_TRUE(screen_manifest_entry(folder.path(), entries[3], exe, config));
    EXPECT_FALSE(screen_manifest_entry(folder.path(), entries[1], exe, config));
}

// Separators and "." alone, which the manifest's rule leaves to the path rules when they hold a
// backslash, name the launcher folder itself: skipped, never fetched from data_url itself.
TEST(Screening, RefusesAnEntryThatNamesTheLauncherFolder) {
    ScratchFolder folder;
    for (const char* path : {".\\", "./\\."}) {
        const auto screened = screen_manifest_entry(folder.path(), {path, 1, md5_of_abc}, folder.path() / "launcher",
                                                    folder.path() / "launcher.toml");
        ASSERT_FALSE(screened) << path;
        EXPECT_EQ(screened.error().message(), "invalid manifest path `" + std::string(path) + "`: empty path");
    }
}

TEST(SamePathIgnoringCase, FullUnicodeLowerCaseAndNothingElse) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/Games/Kv/Client.EXE", "/games/kv/client.exe", true},
        {"/x/\xC3\x84rger", "/x/\xC3\xA4rger", true},                                          // Ä and ä
        {"/x/\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "/x/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},  // final sigma
        {"/x/\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "/x/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", false},
        {"/x/\xC4\xB0", "/x/i\xCC\x87", true},  // İ maps to i and a combining dot, in any locale
        {"/x/\xC4\xB0", "/x/i", false},
        {"/x/\xE1\xBA\x9E", "/x/\xC3\x9F", true},  // capital sharp s
        {"/a//b", "/a/b", false},                  // no separator folding
        {"/a/./b", "/a/b", false},                 // no step resolution
        {"/x/e\xCC\x81", "/x/\xC3\xA9", false},    // no normalisation
    };
    // The texts are UTF-8, whatever the system's narrow encoding.
#ifdef _WIN32
    const auto path = [](const char* text) { return std::filesystem::path(wide_from_utf8(text)); };
#else
    const auto path = [](const char* text) { return std::filesystem::path(text); };
#endif
    for (const auto& c : cases) EXPECT_EQ(same_path_ignoring_case(path(c.a), path(c.b)), c.same) << c.a << " | " << c.b;
        // What is no Unicode (bytes on POSIX, unpaired surrogates on Windows) becomes U+FFFD.
#ifdef _WIN32
    EXPECT_TRUE(same_path_ignoring_case(std::filesystem::path(L"/x/\xD800"), std::filesystem::path(L"/x/\xDC00")));
#else
    EXPECT_TRUE(same_path_ignoring_case("/x/\xFF", "/x/\xFE"));
#endif
}

}  // namespace
}  // namespace kestrelvane
