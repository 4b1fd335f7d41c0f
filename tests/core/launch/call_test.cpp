#include "launcher-core/launch/call.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher-core/os/path_text.hpp"

#include "support/file_contents.hpp"
#include "support/process_stat.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
    testing::write_file(path, text);
    fs::permissions(path, perms);
}

// Polls `done` for up to thirty seconds: on a loaded machine a process may take seconds to start.
template <typename Predicate>
bool eventually(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// The state letter of the process (R, S, Z, ...), or none once it is gone.
std::optional<char> process_state(std::uint32_t pid) {
    const auto stat = testing::process_stat(static_cast<pid_t>(pid));
    if (!stat) return std::nullopt;
    return stat->state;
}

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    std::optional<std::string> old_;
};

class CallTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(scratch_.path());
        base_ = root_ / "launcher";
        fs::create_directory(base_);
    }

    // Adds an alias whose target is `relative`, and returns where it lands.
    fs::path alias(const std::string& name, const std::string& relative) {
        config_.calls[name] = relative;
        return base_ / relative;
    }

    testing::ScratchFolder scratch_{"kv-call-"};
    fs::path root_;  // holds the launcher directory and, beside it, whatever must lie outside
    fs::path base_;
    Config config_;
};

TEST(IsExecutableExtension, AcceptsTheFourKindsInAnyAsciiCase) {
    for (const char* yes : {"exe", "EXE", "Com", "bat", "BAT", "cmd", "cMd"})
        EXPECT_TRUE(is_executable_extension(yes)) << yes;
    for (const char* no : {"", "msi", "lnk", "ps1", "ex", "exe ", " exe", ".exe", "exe.", "EXÉ"})
        EXPECT_FALSE(is_executable_extension(no)) << no;
}

TEST_F(CallTest, ResolvesTheAliasExactlyAndUnderTheRoot) {
    const fs::path tool = alias("client", "bin/client.exe");
    const auto found = resolve_alias_target(config_, base_, "client");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, tool);

    config_.calls["escape"] = "../client.exe";
    config_.calls["drive"] = "C:\\client.exe";
    config_.calls["nul"] = std::string("a\0b.exe", 7);
    const std::vector<std::pair<std::string, std::string>> refused{
        {"Client", "unknown alias: Client"},
        {" client", "unknown alias:  client"},
        {"client ", "unknown alias: client "},
        {"escape", "invalid manifest path `../client.exe`: path traversal"},
        {"drive", "invalid manifest path `C:\\client.exe`: absolute path"},
    };
    for (const auto& [name, message] : refused) {
        const auto result = resolve_alias_target(config_, base_, name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), message);
    }
    const auto nul = resolve_alias_target(config_, base_, "nul");
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), ErrorKind::Io);
}

TEST_F(CallTest, RefusesTargetsAsTheAnswerTableSays) {
    const std::string script = "#!/bin/sh\ntouch \"" + (root_ / "ran").string() + "\"\n";
    write_file(root_ / "outside.exe", script);
    const fs::path missing = alias("missing", "bin/gone.exe");
    const fs::path loop = alias("loop", "loop.exe");
    fs::create_symlink("loop.exe", loop);
    const fs::path directory = alias("directory", "tool.exe");
    fs::create_directories(directory);
    const fs::path not_runnable = alias("not-runnable", "noexec.exe");
    write_file(not_runnable, script, fs::perms::owner_read | fs::perms::owner_write);
    alias("outside", "../outside.exe");

    struct Case {
        std::string alias;
        std::string message;
    };
    std::vector<Case> cases{
        {"unknown", "unknown alias: unknown"},
        {"outside", "invalid manifest path `../outside.exe`: path traversal"},
        {"missing", "target not found: " + missing.string()},
        // The existence test fails with ELOOP here: still "not found", not a read failure.
        {"loop", "target not found: " + loop.string()},
        {"directory", "target is not an executable: " + directory.string()},
        {"not-runnable", "failed to start process `" + not_runnable.string() + "`: Permission denied (os error 13)"},
    };
    for (const char* name : {"tool.msi", "tool.lnk", "tool.ps1", "tool", ".exe", "tool.exe."}) {
        const fs::path target = alias(name, std::string("kinds/") + name);
        write_file(target, script);
        cases.push_back({name, "target is not an executable: " + target.string()});
    }

    for (const auto& [name, message] : cases) {
        const auto result = launch_alias(config_, base_, name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), message) << name;
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(root_ / "ran"));
}

// A started target records what it sees, then waits for the test to let it end.
class StartedTargetTest : public CallTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string probe_script() const {
        const std::string leaked = std::to_string(leaked_fd_);
        return "#!/bin/sh\n"
               "leak=closed; [ -e /proc/$$/fd/" +
               leaked +
               " ] && leak=open\n"
               "printf '%s\\n' \"$#\" \"$(readlink /proc/$$/cwd)\" \"$(readlink /proc/$$/fd/0)\" "
               "\"$(readlink /proc/$$/fd/1)\" \"$(readlink /proc/$$/fd/2)\" \"$$\" \"$KV_CALL_TEST_MARK\" \"$leak\" > "
               "\"" +
               (root_ / "seen.tmp").string() +
               "\"\n"
               "mv \"" +
               (root_ / "seen.tmp").string() + "\" \"" + (root_ / "seen").string() +
               "\"\n"
               "while [ ! -e \"" +
               (root_ / "release").string() + "\" ]; do sleep 0.02; done\n";
    }

    void SetUp() override {
        CallTest::SetUp();
        // A descriptor of the launcher that a started program must not keep.
        leaked_fd_ = ::open("/dev/zero", O_RDONLY);
        ASSERT_GE(leaked_fd_, 0);
    }
    void TearDown() override {
        ::close(leaked_fd_);
        CallTest::TearDown();
    }

    int leaked_fd_ = -1;
};

TEST_P(StartedTargetTest, RunsDetachedInTheLauncherDirectoryAndIsReaped) {
    const std::string name = GetParam();
    const fs::path target = alias("tool", "bin/" + name);
    write_file(target, probe_script());
    config_.call_options["tool"] = CallOptions{.elevated = false};
    ::setenv("KV_CALL_TEST_MARK", "inherited", 1);

    const auto result = launch_alias(config_, base_, "tool");
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(result->pid);
    const std::uint32_t pid = *result->pid;
    EXPECT_EQ(result->alias, "tool");
    EXPECT_EQ(result->target, path_text(target));
    EXPECT_EQ(
        nlohmann::json(*result).dump(),
        nlohmann::json::object({{"alias", "tool"}, {"pid", pid}, {"started", true}, {"target", path_text(target)}})
            .dump());

    ASSERT_TRUE(eventually([&] { return fs::exists(root_ / "seen"); })) << "the target did not run";
    const std::string expected = fmt::format("0\n{}\n/dev/null\n/dev/null\n/dev/null\n{}\ninherited\nclosed\n",
                                             base_.string(), pid);
    EXPECT_EQ(read_file(root_ / "seen"), expected);
    EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid)) << "not in a session of its own";

    write_file(root_ / "release", "");
    EXPECT_TRUE(eventually([&] { return !process_state(pid); }))
        << "left behind in state " << process_state(pid).value_or('?');
}

// run.BAT starts directly here, and a name that is not UTF-8 is answered with U+FFFD in its text.
INSTANTIATE_TEST_SUITE_P(Names, StartedTargetTest, ::testing::Values("tool.exe", "TOOL.EXE", "run.BAT", "t\xffol.com"));

TEST_F(CallTest, AnswersTheResultWithSortedKeysAndNullPid) {
    const LaunchResult elevated{"setup", "/games/kv/setup.exe", true, std::nullopt};
    EXPECT_EQ(nlohmann::json(elevated).dump(),
              R"({"alias":"setup","pid":null,"started":true,"target":"/games/kv/setup.exe"})");
    const LaunchResult normal{"game", "/games/kv/game.exe", true, 4294967295u};
    EXPECT_EQ(nlohmann::json(normal).dump(),
              R"({"alias":"game","pid":4294967295,"started":true,"target":"/games/kv/game.exe"})");
}

// pkexec runs its program in the target user's home; the program must still start in the
// launcher folder, with no shell in between.
TEST_F(CallTest, ElevatedStartRunsTheTargetInTheLauncherFolder) {
    const fs::path target = alias("setup", "bin/setup.exe");
    write_file(target, "#!/bin/sh\npwd -P > \"" + (root_ / "ran").string() + "\"\n");
    config_.call_options["setup"] = CallOptions{.elevated = true};
    // As pkexec does: another folder, then its program with the arguments given.
    write_file(root_ / "prompt" / "pkexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (root_ / "argv").string() + "\"\ncd /\nexec \"$@\"\n");
    const ScopedPath path((root_ / "prompt").string() + ":/usr/bin:/bin");

    const auto result = launch_alias(config_, base_, "setup");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_FALSE(result->pid);
    ASSERT_TRUE(eventually([&] { return read_file(root_ / "ran").ends_with("\n"); })) << "the target did not run";
    EXPECT_EQ(read_file(root_ / "ran"), base_.string() + "\n");
    EXPECT_EQ(read_file(root_ / "argv"), "/usr/bin/env\n--chdir=" + base_.string() + "\n./bin/setup.exe\n");

    // env would take the name for a variable to set and start nothing.
    const fs::path equals = alias("equals", "a=b.exe");
    write_file(equals, "#!/bin/sh\n");
    config_.call_options["equals"] = CallOptions{.elevated = true};
    const auto refused = launch_alias(config_, base_, "equals");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "failed to start process `" + equals.string() + "`: a path holding \"=\" cannot be started elevated");
}

TEST_F(CallTest, ElevatedStartWithoutAPromptProgramFailsToStart) {
    const fs::path target = alias("setup", "setup.exe");
    write_file(target, "#!/bin/sh\ntouch \"" + (root_ / "ran").string() + "\"\n");
    config_.call_options["setup"] = CallOptions{.elevated = true};
    fs::create_directory(root_ / "empty");
    // Neither a folder without the prompt program nor a relative entry may find one; the
    // relative entry would resolve against the launcher directory, which holds a decoy.
    write_file(base_ / "pkexec", "#!/bin/sh\ntouch \"" + (root_ / "decoy").string() + "\"\n");
    const ScopedPath path((root_ / "empty").string() + ":.::bin");

    const auto result = launch_alias(config_, base_, "setup");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::ProcessStartFailed);
    EXPECT_EQ(result.error().message(), "failed to start process `" + target.string() + "`: pkexec failed with code 2");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(root_ / "ran"));
    EXPECT_FALSE(fs::exists(root_ / "decoy"));
}

}  // namespace
}  // namespace kestrelvane
