// The real executable and its temporary folder `.kestrelvane`: the folder that a run checked is
// the one it works in, whatever another user puts at its path meanwhile, and what a download
// receives is readable by nobody else until it is in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/creation_mask.hpp"
#include "support/file_contents.hpp"
#include "support/gate.hpp"
#include "support/launcher_build.hpp"
#include "support/launcher_folder.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/scratch_folder.hpp"
#include "support/stalled_answer.hpp"

namespace kestrelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view planted_name = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp";

class TempFolderRun : public ::testing::Test {
protected:
    void SetUp() override { write_file(folder_.config, loopback_config(server_, "E2E")); }

    ChildOutcome run() { return run_child(folder_.exe, {"--headless-patch"}); }

    LoopbackServer server_;
    LauncherFolder folder_{"kv-e2e-temp-", KESTRELVANE_LAUNCHER};
    const fs::path& dir_ = folder_.dir;
};

std::vector<fs::path> names_in(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// Exchanges two names again and again, each in one step, until it is stopped or has done so
// `limit` times; it leaves them as it found them.
class NameSwapper {
public:
    NameSwapper(fs::path a, fs::path b, long limit)
        : thread_([this, a = std::move(a), b = std::move(b), limit] {
              long count = 0;
              while (!stop_.load() && count < limit) {
                  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) break;
                  ++count;
              }
              if (count % 2 == 1) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
              swaps_ = count;
          }) {}
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;
    ~NameSwapper() { stop(); }

    // The number of exchanges once it has stopped.
    long stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return swaps_;
    }

private:
    std::atomic<bool> stop_{false};
    long swaps_ = 0;
    std::thread thread_;
};

// `.kestrelvane` and a link to another folder trade places all the time while runs download and
// sweep: each run either refuses the link or works in the real folder it found, so that nothing
// is written into the other folder nor removed from it, a left-over download's name included.
TEST_F(TempFolderRun, AFolderSwappedForALinkWhileRunsGoOnTakesNothingOutside) {
    const ScratchFolder elsewhere("kv-e2e-elsewhere-");
    const fs::path planted = elsewhere.write(planted_name, "not the launcher's");
    fs::create_directory(dir_ / ".kestrelvane");
    fs::create_directory_symlink(elsewhere.path(), dir_ / "decoy");
    std::vector<ManifestLine> lines;
    for (int i = 0; i < 20; ++i) {
        const std::string path = "data/file" + std::to_string(i) + ".bin";
        lines.push_back(entry_for(path, "content of " + path));
        server_.serve("/files/" + path, "content of " + path);
    }
    server_.serve("/manifest.toml", manifest_toml(lines));

    NameSwapper swapper(dir_ / ".kestrelvane", dir_ / "decoy", 50'000'000);
    int completed = 0;
    int refused = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (int run_count = 0; run_count < 40 && std::chrono::steady_clock::now() < end; ++run_count) {
        fs::remove_all(dir_ / "data");
        const ChildOutcome outcome = run();
        if (outcome.exit_code == 0) {
            ++completed;
            for (const ManifestLine& line : lines)
                EXPECT_EQ(read_file(dir_ / line.path), "content of " + line.path) << line.path;
        } else {
            // The only failure a swap may cause: the run found the link and refused it.
            EXPECT_NE(outcome.err.find("is a symbolic link, not a folder, and is not followed"), std::string::npos)
                << outcome.err;
            ++refused;
        }
    }
    const long swaps = swapper.stop();

    EXPECT_GT(swaps, 0);
    EXPECT_GT(completed, 0) << "no run completed while the folder was swapped; " << refused << " refused the link";
    EXPECT_EQ(names_in(elsewhere.path()), std::vector<fs::path>{planted_name});
    EXPECT_EQ(read_file(planted), "not the launcher's");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ / ".kestrelvane")));
}

unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::symlink_status(path).permissions()); }

// A private file's new content must not be readable by others while it downloads: the
// temporary file is its owner's alone, and gets the old file's bits when it takes its place.
TEST_F(TempFolderRun, ADownloadIsItsOwnersAloneUntilItIsInPlace) {
    const CreationMask mask(022);
    const std::string body = patterned_bytes(300'000);
    server_.serve("/manifest.toml", manifest_toml({entry_for("private.bin", body), entry_for("fresh.bin", body)}));
    write_file(dir_ / "private.bin", "old secret");
    fs::permissions(dir_ / "private.bin", fs::perms(0600));
    const StalledAnswer stalled = stall_after_first_part(server_, "/files/private.bin", body);
    server_.serve("/files/fresh.bin", body);

    ChildProcess launcher(folder_.exe, {"--headless-patch"});
    // Opened before the run is awaited at the end, whatever the expectations found.
    const std::unique_ptr<Gate, void (*)(Gate*)> opens_at_end(stalled.gate.get(), [](Gate* g) { g->open(); });
    ASSERT_EQ(stalled.reached->get_future().wait_for(120s), std::future_status::ready);
    const auto downloading = names_in(dir_ / ".kestrelvane");
    ASSERT_EQ(downloading.size(), 1u);
    EXPECT_EQ(mode_of(dir_ / ".kestrelvane" / downloading.front()), 0600u);

    stalled.gate->open();
    const ChildOutcome outcome = launcher.wait();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(read_file(dir_ / "private.bin"), body);
    EXPECT_EQ(mode_of(dir_ / "private.bin"), 0600u);
    EXPECT_EQ(mode_of(dir_ / "fresh.bin"), 0644u);
    EXPECT_TRUE(names_in(dir_ / ".kestrelvane").empty());
}

// The Windows build holds its folder without delete sharing: while a run goes on, another
// program can neither move it aside nor, so, put another in its place; once the run has ended,
// it can.
TEST(TempFolderHold, AWindowsRunsFolderCannotBeMovedAsideWhileItGoesOn) {
    const auto builds = launcher_builds(KESTRELVANE_LAUNCHER);
    if (builds.size() < 2) GTEST_SKIP() << "no Windows build";
    const LauncherBuild& windows = builds.back();
    LoopbackServer server;
    const LauncherFolder folder("kv-e2e-temp-", windows.executable, windows.file_name);
    write_file(folder.config, loopback_config(server, "E2E"));
    const std::string body = patterned_bytes(300'000);
    server.serve("/manifest.toml", manifest_toml({entry_for("big.pak", body)}));
    const StalledAnswer stalled = stall_after_first_part(server, "/files/big.pak", body);
    const fs::path temp = folder.dir / ".kestrelvane";
    const fs::path aside = folder.dir / "aside";
    const auto move_aside = [&] {
        const auto command = windows.command("cmd.exe",
                                             {"/c", "move", windows.path_text(temp), windows.path_text(aside)});
        return run_child(command.front(), {command.begin() + 1, command.end()});
    };

    const auto command = windows.command(folder.exe, {"--headless-patch"});
    ChildProcess launcher(command.front(), {command.begin() + 1, command.end()});
    const std::unique_ptr<Gate, void (*)(Gate*)> opens_at_end(stalled.gate.get(), [](Gate* g) { g->open(); });
    ASSERT_EQ(stalled.reached->get_future().wait_for(120s), std::future_status::ready);
    move_aside();
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));

    stalled.gate->open();
    const ChildOutcome outcome = launcher.wait();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(read_file(folder.dir / "big.pak"), body);
    move_aside();
    EXPECT_TRUE(fs::is_directory(aside)) << "the folder could not be moved even once the run had ended";
}

}  // namespace
}  // namespace kestrelvane::testing
