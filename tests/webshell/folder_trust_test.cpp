#include "webshell/detail/folder_trust.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"

namespace kestrelvane::webshell {
namespace {

namespace fs = std::filesystem;

constexpr uid_t user = 1000;
constexpr uid_t other = 65534;

TEST(FolderTrust, OnlyTheUserAndRootMayChangeAFolder) {
    const struct {
        uid_t owner;
        mode_t mode;
        std::optional<std::string> doubt;
    } cases[] = {
        {user, 0700, std::nullopt},
        {user, 0755, std::nullopt},
        {0, 0755, std::nullopt},
        // As the temporary folder is: everyone may add entries, and rename and remove only theirs.
        {0, 01777, std::nullopt},
        {user, 01777, std::nullopt},
        {0, 01770, std::nullopt},
        {other, 0700, "is owned by user 65534"},
        // The owner of a sticky folder may still rename every entry in it.
        {other, 01777, "is owned by user 65534"},
        {0, 0777, "may be written by group or others and is not sticky (mode 0777)"},
        {user, 0720, "may be written by group or others and is not sticky (mode 0720)"},
        {user, 0702, "may be written by group or others and is not sticky (mode 0702)"},
        {0, 02775, "may be written by group or others and is not sticky (mode 2775)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(others_can_change({c.owner, c.mode}, user), c.doubt) << c.owner << " " << std::oct << c.mode;
}

// Every folder on the way counts, not only the last; a link on the way is none to trust.
TEST(FolderTrust, EveryFolderOnTheWayIsJudged) {
    ASSERT_EQ(::geteuid(), 0u) << "giving folders to another user takes root";
    const testing::ScratchFolder scratch;
    const fs::path root = scratch.path();
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    const auto make = [&](const fs::path& relative, mode_t mode, uid_t owner = 0) {
        const fs::path folder = root / relative;
        fs::create_directory(folder);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
        return folder;
    };
    const fs::path own = make("own", 0700);
    const fs::path sticky = make("sticky", 01777);
    const fs::path open = make("open", 0777);
    const fs::path under_open = make("open/inner", 0700);
    const fs::path foreign = make("foreign", 0755, other);
    const fs::path under_foreign = make("foreign/inner", 0700);
    const fs::path foreign_sticky = make("foreign-sticky", 01777, other);
    fs::create_directory_symlink(own, root / "link");

    const struct {
        fs::path folder;
        std::optional<std::string> failure;
    } cases[] = {
        {own, std::nullopt},
        {make("sticky/inner", 0700), std::nullopt},
        {sticky, std::nullopt},
        {open, open.string() + " may be written by group or others and is not sticky (mode 0777)"},
        {under_open, open.string() + " may be written by group or others and is not sticky (mode 0777)"},
        {under_foreign, foreign.string() + " is owned by user 65534"},
        {foreign_sticky, foreign_sticky.string() + " is owned by user 65534"},
        {root / "link", (root / "link").string() + ": Not a directory"},
        {root / "link/inner", (root / "link").string() + ": Not a directory"},
        {root / "missing", (root / "missing").string() + ": No such file or directory"},
        {own / ".." / "own", (own / ".." / "own").string() + ": not a path without . and .."},
        {"relative/folder", "relative/folder: not an absolute path"},
    };
    for (const auto& c : cases) {
        const auto judged = only_user_can_change(c.folder, 0);
        EXPECT_EQ(judged ? std::nullopt : std::optional(judged.error()), c.failure) << c.folder;
    }
}

}  // namespace
}  // namespace kestrelvane::webshell
