// The hold that a writer keeps on its new file: another run's sweep passes the file by while the
// writer lives, through the writer's own rename and removal, and takes it once the writer is gone.
// And the hold on the folder it writes in: whatever is put at the folder's path meanwhile, every
// file is made, renamed and removed in the folder that was checked.
#include "launcher-core/os/file_writer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/creation_mask.hpp"
#endif

#include "launcher-core/os/create_directory_tree.hpp"
#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/missing_file.hpp"
#include "launcher-core/os/real_folder.hpp"
#include "support/file_contents.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchFolder;

// The file's content as another process's reader (the hash, say) sees it while it is held.
std::string read_while_held(const fs::path& path) {
    auto reader = FileReader::open(path);
    if (!reader) return "cannot open: " + reader.error().message();
    std::array<std::byte, 256> buffer{};
    const auto count = reader->read(buffer);
    if (!count) return "cannot read: " + count.error().message();
    return {reinterpret_cast<const char*>(buffer.data()), *count};
}

// The file `target`'s folder, held as an install holds it.
TargetFolder target_folder(const fs::path& target) {
    auto folder = create_directory_tree(target.parent_path(), {});
    if (!folder) throw std::runtime_error("cannot hold " + target.string() + "'s folder: " + folder.error().message());
    return std::move(*folder);
}

std::expected<void, IoError> replace_at(FileWriter& writer, const fs::path& target) {
    return writer.replace(target_folder(target), target.filename());
}

RealFolder held_folder(const fs::path& path) {
    auto folder = RealFolder::open(path);
    if (!folder) throw std::runtime_error("cannot hold " + path.string() + ": " + folder.error().message());
    return *folder;
}

TEST(HeldFile, SweepPassesItByUntilItsWriterGoes) {
    ScratchFolder folder;
    const RealFolder held = held_folder(folder.path());
    const fs::path temp = folder.path() / "download.tmp";
    const fs::path target = folder.path() / "target.bin";
    folder.write("target.bin", "old");
    {
        auto writer = FileWriter::create(held, "download.tmp", FileContent::Data);
        ASSERT_TRUE(writer.has_value()) << writer.error().message();
        ASSERT_TRUE(writer->write_all(std::string_view("new content")).has_value());
        EXPECT_FALSE(remove_unless_held(held, "download.tmp"));
        EXPECT_EQ(read_while_held(temp), "new content");
        ASSERT_TRUE(writer->sync().has_value());
        const auto replaced = replace_at(*writer, target);
        ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
        EXPECT_FALSE(fs::exists(temp));
        // Renamed away, the file is no longer the writer's to remove.
        std::move(*writer).remove();
    }
    EXPECT_EQ(read_file(target), "new content");

    // Left by a writer that went without renaming it, as after a failed or killed run.
    {
        auto writer = FileWriter::create(held, "download.tmp", FileContent::Data);
        ASSERT_TRUE(writer.has_value());
        ASSERT_TRUE(writer->write_all(std::string_view("partial")).has_value());
    }
    EXPECT_TRUE(remove_unless_held(held, "download.tmp"));
    EXPECT_FALSE(fs::exists(temp));

    {
        auto writer = FileWriter::create(held, "download.tmp", FileContent::Data);
        ASSERT_TRUE(writer.has_value());
        std::move(*writer).remove();
        EXPECT_FALSE(fs::exists(temp));
    }

    fs::create_directory(folder.path() / "folder.tmp");
    EXPECT_FALSE(remove_unless_held(held, "folder.tmp"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "folder.tmp"));
}

TEST(HeldFolder, OnlyARealFolderIsHeldAndAMissingOneIsMadeOnRequest) {
    ScratchFolder folder;
    folder.write("file", "a file where a folder should be");
    const auto missing = RealFolder::open(folder.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(is_missing_file_error(missing.error())) << missing.error().message();
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
    for (const auto open : {RealFolder::open, RealFolder::create}) {
        const auto file = open(folder.path() / "file");
        ASSERT_FALSE(file.has_value());
        EXPECT_TRUE(file.error().os_code.has_value()) << file.error().message();
    }

    const auto made = RealFolder::create(folder.path() / "made/deep");
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_TRUE(fs::is_directory(folder.path() / "made/deep"));
    folder.write("made/deep/a", "a");
    folder.write("made/deep/b", "b");
    auto names = made->names();
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<fs::path>{"a", "b"}));
}

#ifndef _WIN32
TEST(HeldFolder, ALinkIsRefusedAndNotFollowed) {
    ScratchFolder folder;
    const ScratchFolder elsewhere;
    fs::create_directory_symlink(elsewhere.path(), folder.path() / "link");
    fs::create_directory_symlink(folder.path() / "nowhere", folder.path() / "dangling");
    for (const auto open : {RealFolder::open, RealFolder::create}) {
        for (const char* name : {"link", "dangling"}) {
            const auto link = open(folder.path() / name);
            ASSERT_FALSE(link.has_value()) << name;
            EXPECT_EQ(link.error().message(),
                      (folder.path() / name).string() + " is a symbolic link, not a folder, and is not followed");
        }
    }
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
}

// Swapped for a link to another folder once it is held, as another user might: the writer's
// file is made, renamed and removed in the held folder, the sweep looks there, and the other
// folder's file of the same name is left alone.
TEST(HeldFolder, WorkGoesOnInTheHeldFolderWhenItsPathNamesAnotherOne) {
    ScratchFolder launcher;
    const ScratchFolder elsewhere;
    const fs::path temp = launcher.path() / ".kestrelvane";
    fs::create_directory(temp);
    const RealFolder held = held_folder(temp);
    fs::rename(temp, launcher.path() / "moved");
    fs::create_directory_symlink(elsewhere.path(), temp);
    elsewhere.write("left-over.tmp", "not the launcher's");

    auto writer = FileWriter::create(held, "download.tmp", FileContent::Data);
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    ASSERT_TRUE(writer->write_all(std::string_view("new")).has_value());
    EXPECT_EQ(read_file(launcher.path() / "moved/download.tmp"), "new");
    EXPECT_EQ(held.names(), std::vector<fs::path>{"download.tmp"});
    const auto reader = held.open_file_without_waiting("download.tmp");
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->status()->length, 3u);
    ASSERT_TRUE(replace_at(*writer, launcher.path() / "target.bin").has_value());
    EXPECT_EQ(read_file(launcher.path() / "target.bin"), "new");

    auto discarded = FileWriter::create(held, "discarded.tmp", FileContent::Data);
    ASSERT_TRUE(discarded.has_value());
    std::move(*discarded).remove();
    { auto left = FileWriter::create(held, "left-over.tmp", FileContent::Data); }
    EXPECT_TRUE(remove_unless_held(held, "left-over.tmp"));

    EXPECT_TRUE(fs::is_empty(launcher.path() / "moved"));
    std::vector<fs::path> outside;
    for (const auto& entry : fs::directory_iterator(elsewhere.path())) outside.push_back(entry.path().filename());
    EXPECT_EQ(outside, std::vector<fs::path>{"left-over.tmp"});
    EXPECT_EQ(read_file(elsewhere.path() / "left-over.tmp"), "not the launcher's");
}

unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::symlink_status(path).permissions()); }

// No other user may read a file while it is written, whatever the umask; in place it gets the
// bits of the file it replaces, or those of a new file.
TEST(HeldFile, IsItsOwnersAloneUntilItTakesItsFinalBits) {
    ScratchFolder folder;
    const RealFolder held = held_folder(folder.path());
    const testing::CreationMask mask(002);
    folder.write("private.bin", "old");
    fs::permissions(folder.path() / "private.bin", fs::perms(0600));
    folder.write("none.bin", "old");
    fs::permissions(folder.path() / "none.bin", fs::perms(0));
    folder.write("tool", "old");
    fs::permissions(folder.path() / "tool", fs::perms(04751));
    fs::create_symlink("/dev/null", folder.path() / "link.bin");
    struct Case {
        std::string target;
        FileContent content;
        unsigned final_mode;
    };
    const Case cases[] = {
        {"private.bin", FileContent::Data, 0600}, {"none.bin", FileContent::Data, 0600},
        {"tool", FileContent::Data, 0751},        {"link.bin", FileContent::Data, 0664},
        {"new.bin", FileContent::Data, 0664},     {"new.exe", FileContent::Program, 0775},
    };
    for (const Case& c : cases) {
        auto writer = FileWriter::create(held, "download.tmp", c.content);
        ASSERT_TRUE(writer.has_value()) << writer.error().message();
        ASSERT_TRUE(writer->write_all(std::string_view("new")).has_value());
        EXPECT_EQ(mode_of(folder.path() / "download.tmp"), 0600u) << c.target;
        const fs::path target = folder.path() / c.target;
        ASSERT_TRUE(writer->take_final_bits_for(target_folder(target), target.filename()).has_value()) << c.target;
        ASSERT_TRUE(replace_at(*writer, target).has_value()) << c.target;
        EXPECT_EQ(mode_of(target), c.final_mode) << c.target;
        EXPECT_EQ(read_file(target), "new") << c.target;
    }
}

// A folder's default access list, where there is one, shapes a new file in the umask's place.
TEST(HeldFile, InPlaceANewFileHasTheBitsThatItsFoldersDefaultAccessListLeaves) {
    ScratchFolder folder;
    const testing::CreationMask mask(022);
    // Owner rwx, owning group rwx, mask r-x, others --x; the tag, bits and id of each entry.
    const std::array<std::uint32_t, 9> list{2, 0x0007'0001, ~0u, 0x0007'0004, ~0u, 0x0005'0010, ~0u, 0x0001'0020, ~0u};
    if (::setxattr(folder.path().c_str(), "system.posix_acl_default", list.data(), sizeof list, 0) != 0)
        GTEST_SKIP() << "the file system keeps no access lists";
    const RealFolder held = held_folder(folder.path());
    for (const auto& [content, name, final_mode] :
         {std::tuple{FileContent::Data, "new.bin", 0640u}, std::tuple{FileContent::Program, "new.exe", 0751u}}) {
        auto writer = FileWriter::create(held, "download.tmp", content);
        ASSERT_TRUE(writer.has_value()) << writer.error().message();
        EXPECT_EQ(mode_of(folder.path() / "download.tmp"), 0600u) << name;
        ASSERT_TRUE(writer->take_final_bits_for(target_folder(folder.path() / name), name).has_value());
        ASSERT_TRUE(replace_at(*writer, folder.path() / name).has_value());
        EXPECT_EQ(mode_of(folder.path() / name), final_mode) << name;
    }
}
#else
// Held, the folder can be neither renamed nor removed, and so not replaced; let go, it can.
TEST(HeldFolder, CannotBeRenamedOrRemovedWhileHeld) {
    ScratchFolder launcher;
    const fs::path temp = launcher.path() / ".kestrelvane";
    const fs::path aside = launcher.path() / "aside";
    fs::create_directory(temp);
    {
        const RealFolder held = held_folder(temp);
        EXPECT_FALSE(::MoveFileExW(temp.c_str(), aside.c_str(), 0));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::RemoveDirectoryW(temp.c_str()));
        EXPECT_TRUE(fs::is_directory(temp));
        // Another launcher's run holds it as well.
        EXPECT_TRUE(RealFolder::open(temp).has_value());
        auto writer = FileWriter::create(held, "download.tmp", FileContent::Data);
        ASSERT_TRUE(writer.has_value()) << writer.error().message();
        ASSERT_TRUE(replace_at(*writer, launcher.path() / "target.bin").has_value());
    }
    EXPECT_TRUE(::MoveFileExW(temp.c_str(), aside.c_str(), 0)) << ::GetLastError();
    EXPECT_TRUE(fs::is_directory(aside));
    EXPECT_TRUE(fs::exists(launcher.path() / "target.bin"));
}
#endif

#ifndef _WIN32
// Runs `steps` in a child process as a user who is not root, as bits deny nothing to root: run
// as root, the user nobody, who is given `folder`. The child's exit code: 0 when every step held,
// otherwise the number of the first that failed; 255 when there is no such user.
int exit_code_as_unprivileged_user(const fs::path& folder, int (*steps)(const fs::path&)) {
    const passwd* user = ::getpwnam("nobody");
    if (::geteuid() == 0 &&
        (user == nullptr || user->pw_uid == 0 || ::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0))
        return 255;
    const pid_t child = ::fork();
    if (child < 0) return 254;
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(user->pw_gid, user->pw_gid, user->pw_gid) != 0 ||
             ::setresuid(user->pw_uid, user->pw_uid, user->pw_uid) != 0))
            ::_exit(255);
        ::_exit(steps(folder));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

// A temporary file whose bits deny its owner reading and writing, as a user or another program
// may set them: the sweep passes it by while its writer lives, and takes it once the writer is
// gone.
TEST(HeldFile, SweepOfAFileItsOwnerMayNeitherReadNorWriteStillAsksForTheHold) {
    ScratchFolder folder;
    const int failed_step = exit_code_as_unprivileged_user(folder.path(), [](const fs::path& at) {
        const fs::path temp = at / "download.tmp";
        const auto held = RealFolder::open(at);
        if (!held) return 6;
        {
            auto writer = FileWriter::create(*held, "download.tmp", FileContent::Data);
            if (!writer) return 1;
            if (::chmod(temp.c_str(), 0) != 0) return 2;
            if (remove_unless_held(*held, "download.tmp") || !fs::exists(temp)) return 3;
        }
        if (::chmod(temp.c_str(), 0) != 0) return 4;
        if (!remove_unless_held(*held, "download.tmp") || fs::exists(fs::symlink_status(temp))) return 5;
        return 0;
    });
    if (failed_step == 255) GTEST_SKIP() << "no unprivileged user to run as: needs the user nobody";
    EXPECT_EQ(failed_step, 0);
}
#endif

}  // namespace
}  // namespace kestrelvane
