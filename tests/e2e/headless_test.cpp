// The real executable in a launcher folder of its own, run the way a user's script runs it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_contents.hpp"
#include "support/gate.hpp"
#include "support/launcher_build.hpp"
#include "support/launcher_folder.hpp"
#include "support/child_process.hpp"
#include "support/creation_mask.hpp"
#include "support/loopback_server.hpp"
#include "support/logging_proxy.hpp"
#include "support/manifest_builder.hpp"
#include "support/proxy_routes.hpp"
#include "support/proxy_variables.hpp"
#include "support/route_log.hpp"
#include "support/scratch_folder.hpp"
#include "support/temp_files.hpp"

namespace kestrelvane::testing {
namespace {

namespace fs = std::filesystem;

// Each case runs against every build of the executable: the Windows one under Wine, against the
// same loopback server, expects the same lines with its paths in Windows form.
class HeadlessRun : public ::testing::TestWithParam<LauncherBuild> {
protected:
    void write_config(std::string_view extra = "") { write_file(config_, loopback_config(server_, "E2E", extra)); }

    ChildOutcome run(ChildProcess::Options options = {}) { return run_with({"--headless-patch"}, options); }

    ChildOutcome run_with(std::vector<std::string> args, ChildProcess::Options options = {}) {
        return run_child(program(), arguments(std::move(args)), options);
    }
    fs::path program() const { return build_.command(exe_, {}).front(); }
    std::vector<std::string> arguments(const std::vector<std::string>& args) const {
        const std::vector<std::string> command = build_.command(exe_, args);
        return {command.begin() + 1, command.end()};
    }

    const LauncherBuild& build_ = GetParam();
    LoopbackServer server_;
    LauncherFolder folder_{"kv-e2e-", build_.executable, build_.file_name};
    const fs::path& dir_ = folder_.dir;
    const fs::path& exe_ = folder_.exe;
    const fs::path& config_ = folder_.config;
};

TEST_P(HeadlessRun, BringsTheFolderUpToDateAndReportsEachStep) {
    write_config();
    server_.serve("/manifest.toml", manifest_toml({entry_for("a.txt", "alpha\n"), entry_for("c.txt", "gamma"),
                                                   entry_for("data/b.bin", "beta!"), entry_for(build_.file_name, "x"),
                                                   entry_for("KESTRELVANE_LAUNCHER.toml", "y")}));
    server_.serve("/files/a.txt", "alpha\n");
    server_.serve("/files/data/b.bin", "beta!", 200, 2);
    write_file(dir_ / "c.txt", "gamma");
    write_file(dir_ / "data/b.bin", "BETA?");
    const std::string config_before = read_file(config_);

    const ChildOutcome outcome = run();

    const std::string exe = build_.file_name;
    EXPECT_EQ(
        outcome.out,
        "[patch:started]\n"
        "[patch:manifest-downloaded]\n"
        "[patch:warning] ProtectedFileSkipped { path: \"" +
            exe + "\", message: \"protected file skipped: " + build_.debug_path_text(dir_ / exe) +
            "\" }\n"
            "[patch:warning] ProtectedFileSkipped { path: \"KESTRELVANE_LAUNCHER.toml\", message: \"protected file "
            "skipped: " +
            build_.debug_path_text(dir_ / "KESTRELVANE_LAUNCHER.toml") +
            "\" }\n"
            "[patch:checking] PatchChecking { checked_files: 0, total_files: 3 }\n"
            "[patch:plan-ready] PatchPlan { checked_files: 3, valid_files: 1, missing_files: 1, changed_files: 1, "
            "protected_skipped: 2, files_to_download: 2, bytes_to_download: 11, items: [PlanItem { path: \"a.txt\", "
            "reason: Missing, size: 6 }, PlanItem { path: \"data/b.bin\", reason: HashMismatch, size: 5 }] }\n"
            "[patch:file-started] PatchFileStarted { path: \"a.txt\", file_index: 1, file_total: 2, file_size: 6 }\n"
            "[patch:file-completed] PatchFileCompleted { path: \"a.txt\", file_index: 1, file_total: 2, status: "
            "\"completed\" }\n"
            "[patch:file-started] PatchFileStarted { path: \"data/b.bin\", file_index: 2, file_total: 2, file_size: 5 "
            "}\n"
            "[patch:file-completed] PatchFileCompleted { path: \"data/b.bin\", file_index: 2, file_total: 2, status: "
            "\"completed\" }\n"
            "[patch:completed] PatchResult { status: \"completed\", checked_files: 3, files_to_patch: 2, "
            "files_patched: 2, bytes_downloaded: 11 }\n"
            "PATCH_OK: {\n"
            "  \"status\": \"completed\",\n"
            "  \"checked_files\": 3,\n"
            "  \"files_to_patch\": 2,\n"
            "  \"files_patched\": 2,\n"
            "  \"bytes_downloaded\": 11\n"
            "}\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(read_file(dir_ / "a.txt"), "alpha\n");
    EXPECT_EQ(read_file(dir_ / "data/b.bin"), "beta!");
    EXPECT_EQ(read_file(exe_), read_file(build_.executable));
    EXPECT_EQ(read_file(config_), config_before);
}

unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

TEST_P(HeadlessRun, InstalledProgramsCanStillBeStarted) {
    if (build_.windows()) GTEST_SKIP() << "POSIX file modes";
    const CreationMask mask(027);
    write_config();
    const std::string program = "#!/bin/sh\nexit 7\n";
    server_.serve("/manifest.toml",
                  manifest_toml({entry_for("bin/tool.exe", program), entry_for("new/Setup.EXE", program),
                                 entry_for("data/private.bin", "new private"), entry_for("data/fresh.bin", "fresh")}));
    server_.serve("/files/bin/tool.exe", program);
    server_.serve("/files/new/Setup.EXE", program);
    server_.serve("/files/data/private.bin", "new private");
    server_.serve("/files/data/fresh.bin", "fresh");
    write_file(dir_ / "bin/tool.exe", "the old program");
    fs::permissions(dir_ / "bin/tool.exe", fs::perms(0755));
    write_file(dir_ / "data/private.bin", "old private");
    fs::permissions(dir_ / "data/private.bin", fs::perms(0600));

    const ChildOutcome outcome = run();

    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    // A replaced file keeps its bits; a new one gets what the mask leaves, execute bits only
    // for a program's name.
    EXPECT_EQ(mode_of(dir_ / "bin/tool.exe"), 0755u);
    EXPECT_EQ(mode_of(dir_ / "data/private.bin"), 0600u);
    EXPECT_EQ(mode_of(dir_ / "new/Setup.EXE"), 0750u);
    EXPECT_EQ(mode_of(dir_ / "data/fresh.bin"), 0640u);
    EXPECT_EQ(run_child(dir_ / "bin/tool.exe", {}).exit_code, 7);
    EXPECT_EQ(run_child(dir_ / "new/Setup.EXE", {}).exit_code, 7);
}

// The command that runs the executable as a user who is not root and whose launcher folder it
// is, as bits deny nothing to root: run as root, the user nobody through setpriv, once the
// folder and everything in it are theirs. None when there is no such user to run as.
std::optional<std::vector<std::string>> unprivileged_command(const fs::path& dir, std::vector<std::string> command) {
    if (::geteuid() != 0) return command;
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr || user->pw_uid == 0 || !fs::exists("/usr/bin/setpriv")) return std::nullopt;
    if (::chown(dir.c_str(), user->pw_uid, user->pw_gid) != 0) return std::nullopt;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (::lchown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) return std::nullopt;
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                     "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
    return command;
}

constexpr std::string_view no_unprivileged_user =
    "no unprivileged user to run as: needs the user nobody and setpriv (util-linux)";

// Bits that deny the owner reading or writing must not stop the replacement, and the new file
// keeps them with its owner's reading and writing added, so that the next run can check it.
TEST_P(HeadlessRun, FilesTheirOwnerMayNotReadAreReplacedAndStayReadableByTheirOwner) {
    if (build_.windows()) GTEST_SKIP() << "POSIX file modes";
    write_config();
    const std::vector<std::pair<std::string, unsigned>> files{
        {"locked/none.bin", 0000}, {"locked/write-only.bin", 0200}, {"locked/group-only.bin", 0070}};
    std::vector<ManifestLine> lines;
    for (const auto& [path, mode] : files) {
        lines.push_back(entry_for(path, "new " + path));
        server_.serve("/files/" + path, "new " + path);
        write_file(dir_ / path, "old");
    }
    server_.serve("/manifest.toml", manifest_toml(lines));
    const auto command = unprivileged_command(dir_, {exe_.string(), "--headless-patch"});
    if (!command) GTEST_SKIP() << no_unprivileged_user;
    for (const auto& [path, mode] : files) fs::permissions(dir_ / path, fs::perms(mode));
    const auto run_unprivileged = [&] { return run_child(command->front(), {command->begin() + 1, command->end()}); };

    const ChildOutcome outcome = run_unprivileged();

    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    for (const auto& [path, mode] : files) {
        EXPECT_EQ(mode_of(dir_ / path), mode | 0600) << path;
        EXPECT_EQ(read_file(dir_ / path), "new " + path);
    }
    const ChildOutcome again = run_unprivileged();
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("files_to_download: 0,"), std::string::npos) << again.out;
}

// A killed run's temporary file, given bits that deny its owner reading and writing (as a user
// or another program may set them), cannot be opened for the hold: it is swept all the same.
TEST_P(HeadlessRun, ALeftOverItsOwnerMayNeitherReadNorWriteIsSwept) {
    if (build_.windows()) GTEST_SKIP() << "POSIX file modes";
    write_config();
    server_.serve("/manifest.toml", manifest_toml({entry_for("c.txt", "gamma")}));
    write_file(dir_ / "c.txt", "gamma");
    const fs::path left_over = dir_ / ".kestrelvane/0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp";
    write_file(left_over, "partial");
    const auto command = unprivileged_command(dir_, {exe_.string(), "--headless-patch"});
    if (!command) GTEST_SKIP() << no_unprivileged_user;
    fs::permissions(left_over, fs::perms::none);

    const ChildOutcome outcome = run_child(command->front(), {command->begin() + 1, command->end()});

    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(left_over)));
}

// A temporary folder that is a link would take the downloads, and the sweep, out of the launcher
// folder: a run that would write there fails first, and none removes anything there.
TEST_P(HeadlessRun, ATemporaryFolderThatIsALinkIsNeitherWrittenNorSwept) {
    write_config();
    const ScratchFolder elsewhere("kv-e2e-elsewhere-");
    const fs::path outside_left_over = elsewhere.write("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp", "x");
    fs::create_directory_symlink(elsewhere.path(), dir_ / ".kestrelvane");
    write_file(dir_ / "c.txt", "gamma");
    const auto files_elsewhere = [&] {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(elsewhere.path()), {}));
    };

    server_.serve("/manifest.toml", manifest_toml({entry_for("c.txt", "gamma")}));
    const ChildOutcome nothing_to_download = run();
    EXPECT_EQ(nothing_to_download.exit_code, 0) << nothing_to_download.err;
    EXPECT_TRUE(fs::exists(outside_left_over));

    server_.serve("/manifest.toml", manifest_toml({entry_for("c.txt", "gamma"), entry_for("a.txt", "alpha\n")}));
    server_.serve("/files/a.txt", "alpha\n");
    const ChildOutcome download = run();
    EXPECT_EQ(download.exit_code, 1);
    const std::string link_kind = build_.windows() ? "a link (a junction or another reparse point)" : "a symbolic link";
    EXPECT_EQ(download.err,
              "PATCH_ERR: download failed for `a.txt`: create dir failed: " + build_.path_text(dir_ / ".kestrelvane") +
                  " is " + link_kind + ", not a folder, and is not followed\n");
    EXPECT_TRUE(fs::exists(outside_left_over));
    EXPECT_EQ(files_elsewhere(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
}

// Two launchers in one folder, the window and a headless run say: the second one's sweep of
// left-over downloads must pass by the file that the first is still writing.
TEST_P(HeadlessRun, ASecondRunLeavesTheDownloadOfARunInProgressAlone) {
    write_config();
    const std::string body = patterned_bytes(300'000);
    server_.serve("/manifest.toml", manifest_toml({entry_for("big.pak", body)}));
    // The first request stops after its first part until the gate opens.
    auto requests = std::make_shared<std::atomic<int>>(0);
    auto stalled = std::make_shared<std::promise<void>>();
    auto gate = std::make_shared<Gate>();
    server_.route("/files/big.pak", [=](const httplib::Request&, httplib::Response& response) {
        const bool first = requests->fetch_add(1) == 0;
        response.set_chunked_content_provider(
            "application/octet-stream", [=](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                if (first && offset == 65'536) {
                    stalled->set_value();
                    gate->wait(std::chrono::seconds(120));
                }
                return sink.write(body.data() + offset, std::min<std::size_t>(65'536, body.size() - offset));
            });
    });
    const auto temp_files = [&] { return testing::temp_files(dir_); };

    ChildProcess first(program(), arguments({"--headless-patch"}));
    // Opened before the first run is awaited at the end, whatever the expectations found.
    const std::unique_ptr<Gate, void (*)(Gate*)> opens_at_end(gate.get(), [](Gate* g) { g->open(); });
    ASSERT_EQ(stalled->get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    ASSERT_EQ(temp_files().size(), 1u);

    const ChildOutcome second = run();

    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(read_file(dir_ / "big.pak"), body);
    EXPECT_EQ(temp_files().size(), 1u) << "the first run's download is gone";

    gate->open();
    const ChildOutcome outcome = first.wait();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(read_file(dir_ / "big.pak"), body);
    EXPECT_TRUE(temp_files().empty());
}

TEST_P(HeadlessRun, NothingToDo) {
    write_config();
    server_.serve("/manifest.toml", manifest_toml({entry_for("c.txt", "gamma")}));
    write_file(dir_ / "c.txt", "gamma");

    const ChildOutcome outcome = run();

    EXPECT_EQ(outcome.out,
              "[patch:started]\n"
              "[patch:manifest-downloaded]\n"
              "[patch:checking] PatchChecking { checked_files: 0, total_files: 1 }\n"
              "[patch:plan-ready] PatchPlan { checked_files: 1, valid_files: 1, missing_files: 0, changed_files: 0, "
              "protected_skipped: 0, files_to_download: 0, bytes_to_download: 0, items: [] }\n"
              "[patch:completed] PatchResult { status: \"completed\", checked_files: 1, files_to_patch: 0, "
              "files_patched: 0, bytes_downloaded: 0 }\n"
              "PATCH_OK: {\n"
              "  \"status\": \"completed\",\n"
              "  \"checked_files\": 1,\n"
              "  \"files_to_patch\": 0,\n"
              "  \"files_patched\": 0,\n"
              "  \"bytes_downloaded\": 0\n"
              "}\n");
    EXPECT_EQ(outcome.exit_code, 0);
}

std::vector<std::string> warning_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = out.find("[patch:warning] "); at != std::string::npos;
         at = out.find("[patch:warning] ", at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

// Win32 drops a trailing space or dot from a name, reads a colon as a stream of the file before
// it and a device's name as the device, in a folder's place too, so on Windows these entries
// would reach other files than they name (the configuration's and the executable's own data) or
// fail the run; they are skipped there and the run goes on. Linux keeps such names as written
// and installs them.
TEST_P(HeadlessRun, NamesThatWindowsChangesAreSkippedThereAndTheRunGoesOn) {
    write_config();
    const std::vector<std::string> changed = {
        "data /x.bin", "kestrelvane_launcher.toml::$DATA", build_.file_name + "::$DATA", "maps./y.bin", "notes.txt.",
        "a/NUL/b.bin"};
    std::vector<ManifestLine> entries;
    for (const std::string& path : changed) {
        entries.push_back(entry_for(path, "changed " + path));
        server_.serve("/files/" + path, "changed " + path);
    }
    entries.push_back(entry_for("after.bin", "after"));
    server_.serve("/files/after.bin", "after");
    server_.serve("/manifest.toml", manifest_toml(entries));
    const std::string config_before = read_file(config_);

    const ChildOutcome outcome = run();

    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(read_file(dir_ / "after.bin"), "after");
    EXPECT_EQ(read_file(config_), config_before);
    EXPECT_EQ(read_file(exe_), read_file(build_.executable));
    if (!build_.windows()) {
        EXPECT_EQ(warning_lines(outcome.out), std::vector<std::string>{});
        for (const std::string& path : changed) EXPECT_EQ(read_file(dir_ / path), "changed " + path) << path;
        return;
    }
    const auto warning = [](const std::string& path, std::string_view reason) {
        return "[patch:warning] ProtectedFileSkipped { path: \"" + path + "\", message: \"invalid manifest path `" +
               path + "`: " + std::string(reason) + "\" }";
    };
    EXPECT_EQ(warning_lines(outcome.out),
              (std::vector<std::string>{
                  warning(changed[0], "name ends with a space or dot"), warning(changed[1], "name holds a colon"),
                  warning(changed[2], "name holds a colon"), warning(changed[3], "name ends with a space or dot"),
                  warning(changed[4], "name ends with a space or dot"), warning(changed[5], "name is a device name")}));
    EXPECT_NE(outcome.out.find("PatchPlan { checked_files: 1, valid_files: 0, missing_files: 1, changed_files: 0, "
                               "protected_skipped: 6, "),
              std::string::npos)
        << outcome.out;
    for (const char* written : {"data", "data ", "maps", "maps.", "notes.txt", "notes.txt.", "a"})
        EXPECT_FALSE(fs::exists(dir_ / written)) << written;
}

// Two spellings of one path, as the launcher resolves it, refuse the manifest as two equal paths
// do: with two digests for one file, every run would download it again.
TEST_P(HeadlessRun, TwoSpellingsOfOnePathRefuseTheManifest) {
    write_config();
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {{"a.bin", "./a.bin"}, {"d/a.bin", "d/./a.bin"}, {"d\\a.bin", "D/.\\A.bin"}};
    for (const auto& pair : pairs) {
        server_.serve("/manifest.toml", manifest_toml({entry_for(pair.first, "one"), entry_for(pair.second, "other")}));
        server_.serve(std::string("/files/") + pair.first, "one");
        server_.serve(std::string("/files/") + pair.second, "other");

        const ChildOutcome outcome = run();

        EXPECT_EQ(outcome.exit_code, 1) << pair.second;
        EXPECT_EQ(outcome.err, std::string("PATCH_ERR: duplicate manifest path: ") + pair.second + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "a.bin")) << pair.second;
        EXPECT_FALSE(fs::exists(dir_ / "d")) << pair.second;
    }
}

TEST_P(HeadlessRun, LargeFileReportsProgressBetweenStartAndCompletion) {
    write_config();
    const std::string big = patterned_bytes(600'000);
    server_.serve("/manifest.toml", manifest_toml({entry_for("big.pak", big)}));
    server_.serve("/files/big.pak", big, 200, 16'384);

    const ChildOutcome outcome = run();

    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const auto started = outcome.out.find("[patch:file-started]");
    const auto first_progress =
        outcome.out.find("[patch:file-progress] PatchFileProgress { path: \"big.pak\", file_index: 1, file_total: 1, ");
    const auto completed = outcome.out.find("[patch:file-completed]");
    ASSERT_NE(first_progress, std::string::npos) << outcome.out;
    EXPECT_LT(started, first_progress);
    EXPECT_LT(outcome.out.rfind("[patch:file-progress]"), completed);
    EXPECT_EQ(read_file(dir_ / "big.pak"), big);
}

TEST_P(HeadlessRun, FailedDownloadEndsWithPatchErrOnStandardError) {
    write_config();
    server_.serve("/manifest.toml", manifest_toml({entry_for("a.txt", "alpha\n")}));

    const ChildOutcome outcome = run();

    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.out.find("[patch:file-started] PatchFileStarted { path: \"a.txt\""), std::string::npos);
    EXPECT_EQ(outcome.out.find("PATCH_OK"), std::string::npos);
    EXPECT_EQ(outcome.out.find("[patch:error]"), std::string::npos);
    EXPECT_TRUE(outcome.err.starts_with("PATCH_ERR: download failed for `a.txt`: ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n"));
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
}

// Sizes whose total does not fit in 64 bits report the largest total, never a wrapped small one.
TEST_P(HeadlessRun, ATotalOfSizesPastTheLargestNumberStaysAtIt) {
    write_config();
    const std::uint64_t largest_size = std::numeric_limits<std::int64_t>::max();
    server_.serve("/manifest.toml", manifest_toml({{"a.bin", largest_size, md5_hex("a")},
                                                   {"b.bin", largest_size, md5_hex("b")},
                                                   {"c.bin", 7, md5_hex("c")}}));

    const ChildOutcome outcome = run();

    EXPECT_EQ(outcome.exit_code, 1);  // no server holds the files
    EXPECT_NE(outcome.out.find("files_to_download: 3, bytes_to_download: 18446744073709551615, items: ["),
              std::string::npos)
        << outcome.out;
}

// A proxy value that cannot be used fails the run with a message that names its variable: the
// value, password and all, appears in no message, a redirect hop's variable included.
TEST_P(HeadlessRun, ProxyValueThatCannotBeUsedIsNamedAndNeverShown) {
    write_config();
    // The https hop is refused before it connects, so nothing need serve it.
    server_.redirect("/manifest.toml", "https://127.0.0.1:" + std::to_string(server_.port()) + "/manifest.toml");
    struct Row {
        std::string variable, value, error;
    };
    const std::string syntax = "unsupported proxy syntax in ";
    const std::vector<Row> rows{
        {"http_proxy", "http://user:s3cret@proxy.test:80x", syntax + "http_proxy"},
        {"http_proxy", "http://user:s3cret@proxy.test:99999", syntax + "http_proxy"},
        {"http_proxy", "http://user:s3cret@[::1", syntax + "http_proxy"},
        {"http_proxy", "http://user:s3cret@proxy test:8080", syntax + "http_proxy"},
        {"http_proxy", "user:s3cret@", syntax + "http_proxy"},
        {"all_proxy", "ftp://user:s3cret@proxy.test:21", "unsupported proxy scheme \"ftp\" in all_proxy"},
        {"http_proxy", "kv9://user:s3cret@proxy.test:1", "unsupported proxy scheme \"kv9\" in http_proxy"},
        {"https_proxy", "http://user:s3cret@proxy.test:80x", syntax + "https_proxy"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> command{"-u",
                                         "http_proxy",
                                         "-u",
                                         "HTTP_PROXY",
                                         "-u",
                                         "https_proxy",
                                         "-u",
                                         "HTTPS_PROXY",
                                         "-u",
                                         "all_proxy",
                                         "-u",
                                         "ALL_PROXY",
                                         "-u",
                                         "no_proxy",
                                         "-u",
                                         "NO_PROXY",
                                         row.variable + "=" + row.value,
                                         program().string()};
        for (std::string& arg : arguments({"--headless-patch"})) command.push_back(std::move(arg));

        const ChildOutcome outcome = run_child("/usr/bin/env", command);

        EXPECT_EQ(outcome.exit_code, 1) << row.value;
        // The first line alone: Wine may add lines of its own when the process ends.
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
                  "PATCH_ERR: manifest download failed: " + row.error + "\n")
            << row.value;
        EXPECT_EQ((outcome.out + outcome.err).find("s3cret"), std::string::npos) << row.value;
    }
}

// Whatever follows "#" or "?" in a Location is no server, however it reads: the run goes on with
// the URLs' credentials to the server that the URL parser finds there, and the look-alike server
// receives neither a request nor the credentials.
TEST_P(HeadlessRun, CredentialsFollowARedirectToTheServerItsUrlNamesAndNoOther) {
    LoopbackServer look_alike_server(LoopbackServer::Tls::Off, "127.0.0.3");
    std::vector<std::string> seen_elsewhere;  // the Authorization of each request to its path
    look_alike_server.route("/x", [&](const httplib::Request& request, httplib::Response& response) {
        seen_elsewhere.push_back(request.get_header_value("Authorization"));
        response.status = 404;
    });
    const std::string port = std::to_string(server_.port());
    const std::string with_credentials = "http://user:pw@127.0.0.1:" + port;
    write_file(config_, launcher_config("E2E", server_.url("/index.html"), with_credentials + "/manifest.toml",
                                        with_credentials + "/files/"));
    // Only a request that carries the credentials is answered.
    const auto with_credentials_only = [](std::string body) {
        return [body](const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value("Authorization") == "Basic dXNlcjpwdw==")  // user:pw
                response.set_content(body, "text/plain");
            else
                response.status = 401;
        };
    };
    server_.route("/", with_credentials_only(manifest_toml({entry_for("a.txt", "alpha\n")})));
    server_.route("/files/a.txt", with_credentials_only("alpha\n"));
    const std::string look_alike = "@127.0.0.3:" + std::to_string(look_alike_server.port()) + "/x";
    const struct {
        std::string separator, target;  // the request target that the URL parser gives
    } forms[] = {{"#", "/"}, {"?", "/?" + look_alike}};
    for (const auto& form : forms) {
        server_.redirect("/manifest.toml", "http://127.0.0.1:" + port + form.separator + look_alike);
        fs::remove(dir_ / "a.txt");
        const std::size_t before = server_.requests().size();

        const ChildOutcome outcome = run();

        EXPECT_EQ(outcome.exit_code, 0) << form.separator << " " << outcome.err;
        EXPECT_EQ(read_file(dir_ / "a.txt"), "alpha\n") << form.separator;
        const std::vector<std::string> requests = server_.requests();
        EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
                  (std::vector<std::string>{"/manifest.toml", form.target, "/files/a.txt"}));
        EXPECT_EQ(seen_elsewhere, std::vector<std::string>{}) << form.separator;
        EXPECT_EQ(look_alike_server.requests(), std::vector<std::string>{}) << form.separator;
    }
}

// Each request of a run, every redirect hop included, takes the route that its own scheme and
// host give under libcurl's rules: with the environment of each row, the Windows executable takes
// the Linux one's route, request by request, to the same outcome.
TEST(HeadlessRoute, TheWindowsBuildRoutesEachRequestAsTheLinuxBuild) {
    const std::vector<LauncherBuild> builds = launcher_builds(KESTRELVANE_LAUNCHER);
    if (builds.size() < 2) GTEST_SKIP() << "no Windows build";
    LoopbackServer server;
    // No client trusts its certificate: a run that reaches it fails, either way it got there.
    const LoopbackServer tls_server(LoopbackServer::Tls::SelfSigned);
    server.serve("/manifest.toml", manifest_toml({entry_for("a.txt", "alpha\n")}));
    server.serve("/files/a.txt", "alpha\n");
    const ProxyRoutes routes(server, tls_server, "/manifest.toml");
    std::vector<ProxyRoute> rows = routes.rows;
    // The URL's credentials are the server's, never in the proxy's CONNECT.
    rows.push_back({{{"https_proxy", routes.via_https()}},
                    "https://u1:p1@127.0.0.1:" + std::to_string(tls_server.port()) + "/manifest.toml",
                    true});
    std::deque<LauncherFolder> folders;  // each stays where it is made
    for (const LauncherBuild& build : builds) folders.emplace_back("kv-e2e-route-", build.executable, build.file_name);
    // What a run did: its exit code, then each proxy's requests and the server's.
    const auto observe = [&](std::size_t build, const ProxyRoute& row) {
        const LauncherFolder& folder = folders[build];
        write_file(folder.config, launcher_config("E2E", server.url("/index.html"), row.url, server.url("/files/")));
        fs::remove(folder.dir / "a.txt");
        const RouteLog log = routes.log();
        const ProxyVariables variables(row.variables);
        const std::vector<std::string> command = builds[build].command(folder.exe, {"--headless-patch"});
        const ChildOutcome outcome = run_child(command.front(), {command.begin() + 1, command.end()});
        return "exit " + std::to_string(outcome.exit_code) + log.seen();
    };
    for (const ProxyRoute& row : rows) {
        const std::string names = describe_variables(row.variables) + row.url;
        const std::string linux_route = observe(0, row);
        // The Linux run's exit code, so that a row which fails everywhere shows.
        const int exit_code = row.ends_at_tls_server ? 1 : 0;
        EXPECT_TRUE(linux_route.starts_with("exit " + std::to_string(exit_code) + ",")) << names << linux_route;
        for (std::size_t build = 1; build < builds.size(); ++build)
            EXPECT_EQ(observe(build, row), linux_route) << builds[build].name << ": " << names;
    }
}

TEST_P(HeadlessRun, TargetThatIsNoRegularFileEndsTheRunInsteadOfHangingIt) {
    if (build_.windows()) GTEST_SKIP() << "FIFOs and device links are POSIX files";
    // Both have the length 0 that the entry asks for, so the local check goes on to read them: a
    // FIFO without a writer blocks its open and its read, a zero device never ends.
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a character device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
    };
    write_config();
    server_.serve("/manifest.toml", manifest_toml({entry_for("a.txt", "alpha\n"), entry_for("odd.dat", "")}));
    write_file(dir_ / "a.txt", "alpha\n");

    for (const Case& c : cases) {
        const fs::path target = dir_ / "odd.dat";
        fs::remove(target);
        c.make(target);
        // A hang shows as the watchdog's kill, not as a test that never ends.
        const ChildOutcome outcome = run_child("/usr/bin/timeout",
                                               {"-s", "KILL", "60", exe_.string(), "--headless-patch"});

        EXPECT_EQ(outcome.exit_code, 1) << c.what;
        EXPECT_EQ(outcome.err,
                  "PATCH_ERR: local file read failed `" + target.string() + "`: not a regular file: " + c.what + "\n");
        EXPECT_EQ(outcome.out.find("[patch:plan-ready]"), std::string::npos) << c.what;
    }
}

TEST_P(HeadlessRun, StartupFailuresExitWith101AndTheDebugText) {
    struct Case {
        std::optional<std::string> config;  // none: there is no configuration file
        std::string err;                    // standard error, or how it begins
        bool err_begins = false;
    };
    const Case cases[] = {
        {std::nullopt, "load config: ConfigNotFound { path: \"" + build_.debug_path_text(config_) + "\" }\n"},
        {"config_version = 2\ntitle = \"\"\n", "load config: ConfigParseFailed(", true},
        {loopback_config(server_, "E2E", "[window]\nwidth = 100\n"),
         "load config: ConfigInvalidField { field: \"window.width\", reason: \"must be at least 320\" }\n"},
    };
    for (const Case& c : cases) {
        if (c.config) write_file(config_, *c.config);
        const ChildOutcome outcome = run();
        EXPECT_EQ(outcome.exit_code, 101) << c.err;
        EXPECT_EQ(outcome.out, "") << c.err;
        if (c.err_begins)
            EXPECT_TRUE(outcome.err.starts_with(c.err)) << outcome.err;
        else
            EXPECT_EQ(outcome.err, c.err);
    }
}

TEST_P(HeadlessRun, SwitchAnywhereAmongTheArguments) {
    write_config();
    server_.serve("/manifest.toml", manifest_toml({}));
    const ChildOutcome outcome = run_with({"--verbose", "--headless-patch", "--headless-patch"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find("[patch:started]\n"), 0u);
}

// A descriptor opened later (libcurl's socket pair, the connection to the server) must never
// take the number of a closed standard stream and receive the console lines.
TEST_P(HeadlessRun, WithoutStandardStreamsTheRunStillCounts) {
    write_config();
    std::vector<ManifestLine> entries;
    for (int i = 0; i < 300; ++i) {
        const std::string path = "many/" + std::to_string(i) + ".txt";
        const std::string content = "file " + std::to_string(i);
        entries.push_back(entry_for(path, content));
        server_.serve("/files/" + path, content);
    }
    server_.serve("/manifest.toml", manifest_toml(entries));

    const ChildOutcome outcome = run({.without_stdout = true});

    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(dir_ / "many/299.txt"), "file 299");

    // A failed run with none of the three: its PATCH_ERR line must not reach the server.
    server_.serve("/manifest.toml", manifest_toml({entry_for("a.txt", "alpha\n"), entry_for("b.txt", "beta\n")}));
    server_.serve("/files/a.txt", "alpha\n");
    // A wrong body rather than a refusal, so that the connection stays open to the end.
    server_.serve("/files/b.txt", "BETA\n");
    const ChildOutcome blind = run({.without_stdin = true, .without_stdout = true, .without_stderr = true});

    EXPECT_EQ(blind.exit_code, 1);
    EXPECT_EQ(read_file(dir_ / "a.txt"), "alpha\n");
    // Whatever arrived on the connection after the launcher ended has been read by now: every
    // request was the launcher's own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const std::string& method : server_.methods()) EXPECT_EQ(method, "GET");
}

// An exception inside libcurl's write callback cannot pass through its C frames: running out
// of memory on an endless manifest is the manifest download's failure, not an abort.
TEST_P(HeadlessRun, EndlessManifestUnderAMemoryLimitFailsTheManifestDownload) {
    if (build_.windows()) GTEST_SKIP() << "the memory limit is prlimit's and the C frames libcurl's";
#ifdef __SANITIZE_ADDRESS__
    // The ordinary tree runs it: the address sanitizer reserves terabytes of address space for
    // its shadow at start, which no address-space limit leaves room for.
    GTEST_SKIP() << "an address-space limit leaves no room for the address sanitizer's shadow";
#endif
    write_config();
    server_.route("/manifest.toml", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            static const std::string line(65'536, '#');
            return sink.write(line.data(), line.size());
        });
    });

    const ChildOutcome outcome = run_child("/usr/bin/prlimit",
                                           {"--as=402653184", "--", exe_.string(), "--headless-patch"});

    EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("PATCH_ERR: manifest download failed: ")) << outcome.err;
    EXPECT_EQ(outcome.out, "[patch:started]\n");
}

// The runtime (the HTTP client and the progress thread) is built before anything else, and a
// failure to build either part is a start-up failure.
TEST_P(HeadlessRun, RuntimeThatCannotBeBuiltStopsTheProcessWith101First) {
    if (build_.windows()) GTEST_SKIP() << "the refusals are preloaded Linux libraries";
    const auto run_refused = [&](const char* preload) {
        return run_child("/usr/bin/env", {std::string("LD_PRELOAD=") + preload, exe_.string(), "--headless-patch"});
    };

    // Reported before the missing configuration.
    const ChildOutcome no_thread = run_refused(REFUSE_THREADS_LIBRARY);
    EXPECT_EQ(no_thread.exit_code, 101);
    EXPECT_EQ(no_thread.out, "");
    EXPECT_EQ(no_thread.err,
              "failed to build the runtime: Os { code: 11, message: \"Resource temporarily unavailable\" }\n");

    // Not a failed run (1) with a PATCH_ERR line.
    write_config();
    const ChildOutcome no_client = run_refused(REFUSE_HTTP_CLIENT_LIBRARY);
    EXPECT_EQ(no_client.exit_code, 101);
    EXPECT_EQ(no_client.out, "");
    EXPECT_EQ(no_client.err, "HTTP client creation failed: libcurl gave no handle\n");
}

TEST_P(HeadlessRun, ReaderThatGoesAwayStopsTheProcessWith101) {
    write_config();
    std::promise<void> reader_gone;
    std::shared_future<void> gone = reader_gone.get_future().share();
    // The manifest is held back until the reader has closed its end, so the next line must fail.
    server_.route("/manifest.toml", [gone](const httplib::Request&, httplib::Response& response) {
        gone.wait();
        response.set_content(manifest_toml({}), "text/plain");
    });

    ChildProcess child(program(), arguments({"--headless-patch"}));
    EXPECT_EQ(child.read_stdout_line(), "[patch:started]");
    child.close_stdout();
    reader_gone.set_value();
    const ChildOutcome outcome = child.wait();

    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_TRUE(outcome.err.starts_with("failed printing to stdout: ")) << outcome.err;
}

// Without the switch: Linux opens the window (tests/e2e/desktop_test.cpp); the Windows build has
// no desktop mode and says so.
TEST_P(HeadlessRun, WindowsBuildWithoutTheSwitchSaysItHasNoDesktopMode) {
    if (!build_.windows()) GTEST_SKIP() << "desktop mode is the Linux build's";
    write_config();
    const ChildOutcome outcome = run_with({"--headless"});
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "This build of Kestrelvane has no desktop mode. Start it with --headless-patch to bring the folder up "
              "to date.\n");
}

// ---- Addresses with credentials, other spellings of a file, paths with no name or a NUL ----

// A configured address is shown without its user information, user name and password alike, in
// the start-up failure that quotes it and in what a failed download says.
TEST_P(HeadlessRun, NoMessageShowsTheCredentialsOfAConfiguredAddress) {
    const std::string authority = "127.0.0.1:" + std::to_string(server_.port());
    std::string config = launcher_config("E2E", "https://" + authority + "/index.html",
                                         "http://user:SECRET2@" + authority + "/manifest.toml",
                                         "http://TOKEN3@" + authority + "/files/");
    config.replace(config.find("allow_http = true"), 17, "allow_http = false");
    write_file(config_, config);

    const ChildOutcome refused = run();

    EXPECT_EQ(refused.exit_code, 101);
    EXPECT_EQ(refused.err, "load config: LauncherUrlNotHttps(\"http://***@" + authority + "/manifest.toml\")\n");

    const RefusingPort refusing;
    write_file(config_,
               launcher_config("E2E", server_.url("/index.html"), server_.url("/manifest.toml"),
                               "http://TOKEN4:SECRET4@127.0.0.1:" + std::to_string(refusing.port()) + "/files/"));
    server_.serve("/manifest.toml", manifest_toml({entry_for("a.txt", "alpha")}));

    const ChildOutcome failed = run();

    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(failed.err.starts_with("PATCH_ERR: download failed for `a.txt`: ")) << failed.err;
    for (const ChildOutcome* outcome : {&refused, &failed})
        for (const std::string* text : {&outcome->out, &outcome->err})
            for (const char* secret : {"SECRET", "TOKEN"}) EXPECT_EQ(text->find(secret), std::string::npos) << *text;
}

// Spellings that libcurl still reads as an address with user information, in each of the three
// addresses: the start-up failure quotes the address with that user information hidden.
TEST_P(HeadlessRun, CredentialsInEverySpellingThatLibcurlReadsAreHidden) {
    const std::string https = "https://127.0.0.1:" + std::to_string(server_.port()) + "/x";
    struct Spelling {
        const char* written;  // the address up to its host
        const char* shown;
    };
    const Spelling spellings[] = {
        {"http:/u:SECRET@", "http:/***@"},     {"http:u:SECRET@", "***@"},  // user "http", password "u:SECRET"
        {"HTTP:/u:SECRET@", "HTTP:/***@"},     {"http:SECRET@", "***@"},
        {"http:///u:SECRET@", "http:///***@"}, {"ws:u:SECRET@", "***@"},
    };
    for (const Spelling& spelling : spellings) {
        const std::string address = std::string(spelling.written) + "127.0.0.1/m.toml";
        for (int key = 0; key < 3; ++key) {
            std::string config = launcher_config("E2E", key == 0 ? address : https, key == 1 ? address : https,
                                                 key == 2 ? address : https);
            config.replace(config.find("allow_http = true"), 17, "allow_http = false");
            write_file(config_, config);

            const ChildOutcome outcome = run();

            SCOPED_TRACE(address + " as address " + std::to_string(key));
            EXPECT_EQ(outcome.exit_code, 101);
            EXPECT_EQ(outcome.err,
                      "load config: LauncherUrlNotHttps(\"" + std::string(spelling.shown) + "127.0.0.1/m.toml\")\n");
            EXPECT_EQ((outcome.out + outcome.err).find("SECRET"), std::string::npos);
        }
    }
}

// Another name that the build's system resolves to `existing`: under Wine its short 8.3 name, as
// the listing of Wine's own command interpreter gives it (a column before the long name); on
// Linux, which has no other spelling of a name in a plain folder, a hard link.
std::string other_name_of(const LauncherBuild& build, const fs::path& existing) {
    const std::string name = existing.filename().string();
    if (!build.windows()) {
        fs::create_hard_link(existing, existing.parent_path() / ("other-" + name));
        return "other-" + name;
    }
    std::vector<std::string> args(build.runner.begin() + 1, build.runner.end());
    args.insert(args.end(), {"cmd.exe", "/c", "dir", "/x", "/a", build.path_text(existing.parent_path())});
    std::istringstream listing(run_child(build.runner.front(), args).out);
    for (std::string line; std::getline(listing, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.ends_with(" " + name)) continue;
        std::istringstream words(line.substr(0, line.size() - name.size()));
        std::string word, last;
        while (words >> word) last = word;
        if (last.find('~') != std::string::npos) return last;
    }
    throw std::runtime_error("no short name for " + name);
}

// Wine, as Windows, gives every long name a short one (KEST~GIG.TOM for the configuration). By
// those names, or any other that reaches the same file, the executable, the configuration and the
// temporary folder are skipped, and of two entries that reach one file only the first is used:
// one digest per file, so that the next run has nothing to do. Linux, without short names, is
// shown a hard link.
TEST_P(HeadlessRun, OtherSpellingsOfTheLaunchersFilesAndOfListedFilesAreSkipped) {
    write_config();
    write_file(dir_ / "data/long-named-file.bin", "old");
    const std::string config_before = read_file(config_);
    struct Skipped {
        std::string path;
        std::string message;
    };
    std::vector<Skipped> skipped;
    for (const fs::path& file : {exe_, config_}) {
        const std::string name = other_name_of(build_, file);
        skipped.push_back({name, "protected file skipped: " + build_.debug_path_text(dir_ / name)});
    }
    if (build_.windows()) {
        fs::create_directory(dir_ / ".kestrelvane");
        const std::string folder = other_name_of(build_, dir_ / ".kestrelvane");
        skipped.push_back(
            {folder + "/x.bin", "protected file skipped: " + build_.debug_path_text(dir_ / folder) + "\\\\x.bin"});
    }
    const std::string second = "data/" + other_name_of(build_, dir_ / "data/long-named-file.bin");
    skipped.push_back({second, "duplicate manifest path: " + second});
    std::vector<ManifestLine> entries{entry_for("data/long-named-file.bin", "new")};
    for (const Skipped& entry : skipped) {
        entries.push_back(entry_for(entry.path, "replaced " + entry.path));
        server_.serve("/files/" + entry.path, "replaced " + entry.path);
    }
    server_.serve("/files/data/long-named-file.bin", "new");
    server_.serve("/manifest.toml", manifest_toml(entries));

    const ChildOutcome outcome = run();

    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    std::vector<std::string> expected;
    for (const Skipped& entry : skipped)
        expected.push_back("[patch:warning] ProtectedFileSkipped { path: \"" + entry.path + "\", message: \"" +
                           entry.message + "\" }");
    EXPECT_EQ(warning_lines(outcome.out), expected);
    EXPECT_EQ(read_file(config_), config_before);
    EXPECT_EQ(read_file(exe_), read_file(build_.executable));
    EXPECT_EQ(read_file(dir_ / "data/long-named-file.bin"), "new");
    EXPECT_FALSE(fs::exists(dir_ / ".kestrelvane/x.bin"));
    // A hard link is two names, which the install parted; a short name stays the file's.
    if (!build_.windows()) return;

    const ChildOutcome again = run();

    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("files_to_download: 0,"), std::string::npos) << again.out;
}

// An entry that names the launcher folder itself is refused as the empty path is: by the
// manifest's rule when it splits at "/", by screening, with a warning, when a backslash is in it.
// The folder is never fetched from data_url itself.
TEST_P(HeadlessRun, AnEntryThatNamesTheLauncherFolderIsNeverFetched) {
    write_config();
    server_.serve("/files", "the folder's address");
    server_.serve("/files/after.bin", "after");
    server_.serve("/manifest.toml", manifest_toml({entry_for("./", "the folder's address")}));

    const ChildOutcome refused = run();

    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "PATCH_ERR: invalid manifest path `./`: empty path\n");

    server_.serve("/manifest.toml",
                  manifest_toml({entry_for(".\\", "the folder's address"), entry_for("after.bin", "after")}));

    const ChildOutcome skipped = run();

    ASSERT_EQ(skipped.exit_code, 0) << skipped.err;
    EXPECT_EQ(warning_lines(skipped.out),
              std::vector<std::string>{"[patch:warning] ProtectedFileSkipped { path: \".\\\\\", message: \"invalid "
                                       "manifest path `.\\\\`: empty path\" }"});
    EXPECT_EQ(read_file(dir_ / "after.bin"), "after");
    for (const std::string& request : server_.requests()) EXPECT_NE(request, "/files") << request;
}

// A NUL in a path is refused by the rule's own words, the same on every build.
TEST_P(HeadlessRun, ANulInAPathIsSkippedWithTheRulesOwnText) {
    write_config();
    server_.serve("/files/after.bin", "after");
    // A raw NUL is no TOML; the escape is.
    server_.serve("/manifest.toml", manifest_toml({entry_for("after.bin", "after")}) +
                                        "\n[[files]]\npath = \"a\\u0000b.bin\"\nsize = 1\nmd5 = \"" + md5_hex("x") +
                                        "\"\n");

    const ChildOutcome outcome = run();

    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(warning_lines(outcome.out),
              std::vector<std::string>{"[patch:warning] ProtectedFileSkipped { path: \"a\\0b.bin\", message: "
                                       "\"strings passed to WinAPI cannot contain NULs\" }"});
    EXPECT_EQ(read_file(dir_ / "after.bin"), "after");
}

INSTANTIATE_TEST_SUITE_P(Builds, HeadlessRun, ::testing::ValuesIn(launcher_builds(KESTRELVANE_LAUNCHER)),
                         [](const ::testing::TestParamInfo<LauncherBuild>& build) { return build.param.name; });

}  // namespace
}  // namespace kestrelvane::testing
