// How the real executable ends a headless run: only once every thread that it started has ended,
// whatever the outcome, so that no thread is still at work while the process goes away.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "support/child_process.hpp"
#include "support/file_contents.hpp"
#include "support/launcher_folder.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"

namespace kestrelvane::testing {
namespace {

std::size_t count_of(const std::string& text, std::string_view line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
}

TEST(HeadlessExit, EveryThreadHasEndedWhenTheProcessEnds) {
    LoopbackServer server;
    // Above one progress step, so that the download's progress task is at work on the pool.
    const std::string body = patterned_bytes(300'000);
    server.serve("/files/big.pak", body);
    server.serve("/files/wrong.pak", body);
    struct Case {
        std::string what;
        std::function<void(const LauncherFolder&)> prepare;
        int exit_code;
    };
    const Case cases[] = {
        {"a start-up failure", [](const LauncherFolder&) {}, 101},
        {"a failed download",
         [&](const LauncherFolder& folder) {
             write_file(folder.config, loopback_config(server, "E2E"));
             server.serve("/manifest.toml", manifest_toml({{"wrong.pak", body.size(), md5_hex("other")}}));
         },
         1},
        {"a completed run",
         [&](const LauncherFolder& folder) {
             write_file(folder.config, loopback_config(server, "E2E"));
             server.serve("/manifest.toml", manifest_toml({entry_for("big.pak", body)}));
         },
         0},
    };
    for (const Case& c : cases) {
        const LauncherFolder folder("kv-e2e-exit-", KESTRELVANE_LAUNCHER);
        c.prepare(folder);

        const ChildOutcome outcome = run_child(
            "/usr/bin/env", {std::string("LD_PRELOAD=") + THREAD_END_LIBRARY, folder.exe.string(), "--headless-patch"});

        EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what << "\n" << outcome.err;
        const std::size_t started = count_of(outcome.err, "[thread started]\n");
        EXPECT_GE(started, 1u) << c.what;
        EXPECT_EQ(count_of(outcome.err, "[thread ended]\n"), started) << c.what << "\n" << outcome.err;
    }
}

}  // namespace
}  // namespace kestrelvane::testing
