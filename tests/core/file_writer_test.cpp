// The hold that a writer keeps on its new file: another run's sweep passes the file by while the
// writer lives, through the writer's own rename and removal, and takes it once the writer is gone.
#include "launcher-core/os/file_writer.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "launcher-core/os/file_reader.hpp"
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

TEST(HeldFile, SweepPassesItByUntilItsWriterGoes) {
    ScratchFolder folder;
    const fs::path temp = folder.path() / "download.tmp";
    const fs::path target = folder.path() / "target.bin";
    folder.write("target.bin", "old");
    {
        auto writer = FileWriter::create(temp, FileContent::Data);
        ASSERT_TRUE(writer.has_value()) << writer.error().message();
        ASSERT_TRUE(writer->write_all(std::string_view("new content")).has_value());
        EXPECT_FALSE(remove_unless_held(temp));
        EXPECT_EQ(read_while_held(temp), "new content");
        ASSERT_TRUE(writer->sync().has_value());
        const auto replaced = writer->replace(target);
        ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
        EXPECT_FALSE(fs::exists(temp));
    }
    EXPECT_EQ(read_file(target), "new content");

    // Left by a writer that went without renaming it, as after a failed or killed run.
    {
        auto writer = FileWriter::create(temp, FileContent::Data);
        ASSERT_TRUE(writer.has_value());
        ASSERT_TRUE(writer->write_all(std::string_view("partial")).has_value());
    }
    EXPECT_TRUE(remove_unless_held(temp));
    EXPECT_FALSE(fs::exists(temp));

    {
        auto writer = FileWriter::create(temp, FileContent::Data);
        ASSERT_TRUE(writer.has_value());
        std::move(*writer).remove();
        EXPECT_FALSE(fs::exists(temp));
    }

    fs::create_directory(folder.path() / "folder.tmp");
    EXPECT_FALSE(remove_unless_held(folder.path() / "folder.tmp"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "folder.tmp"));
}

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

// A temporary file whose bits deny its owner reading and writing, as an earlier launcher left
// one: the sweep passes it by while its writer lives, and takes it once the writer is gone.
TEST(HeldFile, SweepOfAFileItsOwnerMayNeitherReadNorWriteStillAsksForTheHold) {
    ScratchFolder folder;
    const int failed_step = exit_code_as_unprivileged_user(folder.path(), [](const fs::path& at) {
        const fs::path temp = at / "download.tmp";
        {
            auto writer = FileWriter::create(temp, FileContent::Data);
            if (!writer) return 1;
            if (::chmod(temp.c_str(), 0) != 0) return 2;
            if (remove_unless_held(temp) || !fs::exists(temp)) return 3;
        }
        if (::chmod(temp.c_str(), 0) != 0) return 4;
        if (!remove_unless_held(temp) || fs::exists(fs::symlink_status(temp))) return 5;
        return 0;
    });
    if (failed_step == 255) GTEST_SKIP() << "no unprivileged user to run as: needs the user nobody";
    EXPECT_EQ(failed_step, 0);
}
#endif

}  // namespace
}  // namespace kestrelvane
