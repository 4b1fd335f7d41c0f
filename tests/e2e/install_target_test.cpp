// The real executable installing into folders that change under it: what a run checked is where
// it writes, so that the launcher's own files are never replaced whatever is exchanged or linked
// meanwhile, and a left-over that is a link takes nothing with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"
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

class InstallTarget : public ::testing::TestWithParam<LauncherBuild> {
protected:
    void SetUp() override { write_file(folder_.config, loopback_config(server_, "E2E")); }

    ChildProcess start() {
        const auto command = build_.command(folder_.exe, {"--headless-patch"});
        return ChildProcess(command.front(), {command.begin() + 1, command.end()});
    }
    ChildOutcome run() { return start().wait(); }

    const LauncherBuild& build_ = GetParam();
    LoopbackServer server_;
    LauncherFolder folder_{"kv-e2e-target-", build_.executable, build_.file_name};
    const fs::path& dir_ = folder_.dir;
};

// `sub` is a real folder when the run checks its entries, and while the entry's file downloads
// it is exchanged, in one step, with a link to the launcher folder: `sub/<the configuration>`
// and `sub/<the executable>` then name the launcher's own files. The install asks what the
// folder it renames into holds, and refuses; under Wine the exchange is made by the host, which
// no Windows sharing rule binds.
TEST_P(InstallTarget, AFolderExchangedForALinkDuringTheDownloadReplacesNoFileOfTheLauncher) {
    const std::string body = patterned_bytes(300'000);
    const std::string config_before = read_file(folder_.config);
    for (const std::string& name : std::vector<std::string>{"kestrelvane_launcher.toml", build_.file_name}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir_ / "sub");
        fs::create_directory(dir_ / "sub");
        fs::remove(dir_ / "decoy");
        fs::create_directory_symlink(dir_, dir_ / "decoy");
        const std::string path = "sub/" + name;
        server_.serve("/manifest.toml", manifest_toml({entry_for(path, body)}));
        const StalledAnswer stalled = stall_after_first_part(server_, "/files/" + path, body);

        ChildProcess launcher = start();
        const std::unique_ptr<Gate, void (*)(Gate*)> opens_at_end(stalled.gate.get(), [](Gate* g) { g->open(); });
        ASSERT_EQ(stalled.reached->get_future().wait_for(120s), std::future_status::ready);
        const fs::path sub = dir_ / "sub";
        const fs::path decoy = dir_ / "decoy";
        ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE), 0);
        stalled.gate->open();
        const ChildOutcome outcome = launcher.wait();

        EXPECT_EQ(outcome.exit_code, 1) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err, "PATCH_ERR: replace failed `" + build_.path_text(dir_ / "sub" / name) +
                                   "`: the launcher's own executable, configuration or temporary folder is never "
                                   "replaced\n");
        EXPECT_EQ(read_file(folder_.config), config_before);
        EXPECT_EQ(read_file(folder_.exe), read_file(build_.executable));
        EXPECT_TRUE(fs::is_empty(dir_ / "decoy")) << "the folder exchanged away got a file";
        fs::remove(dir_ / "sub");
    }
}

// A link is no left-over of a run, whatever its name: the sweep never removes what it points
// to, a file outside or the configuration. Linux removes the link itself; under Wine, which
// opens what a host's link points to in its place, no opening can remove the link alone, and
// it stays.
TEST_P(InstallTarget, ALeftOverThatIsALinkIsRemovedAsALinkOrNotAtAll) {
    const ScratchFolder elsewhere("kv-e2e-elsewhere-");
    const fs::path outside = elsewhere.write("precious.bin", "not the launcher's");
    const fs::path temp = dir_ / ".kestrelvane";
    fs::create_directory(temp);
    const std::vector<fs::path> links = {temp / "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp",
                                         temp / "1f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.kestrelvane.tmp"};
    fs::create_symlink(outside, links[0]);
    fs::create_symlink("../kestrelvane_launcher.toml", links[1]);
    const std::string config_before = read_file(folder_.config);
    server_.serve("/manifest.toml", manifest_toml({entry_for("a.bin", "alpha")}));
    server_.serve("/files/a.bin", "alpha");

    for (int run_count = 0; run_count < 2; ++run_count) {
        const ChildOutcome outcome = run();
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    }

    EXPECT_EQ(read_file(outside), "not the launcher's");
    EXPECT_EQ(read_file(folder_.config), config_before);
    EXPECT_EQ(read_file(dir_ / "a.bin"), "alpha");
    for (const fs::path& link : links) EXPECT_EQ(fs::is_symlink(link), build_.windows()) << link;
}

INSTANTIATE_TEST_SUITE_P(Builds, InstallTarget, ::testing::ValuesIn(launcher_builds(KESTRELVANE_LAUNCHER)),
                         [](const ::testing::TestParamInfo<LauncherBuild>& build) { return build.param.name; });

}  // namespace
}  // namespace kestrelvane::testing
