// The real executable killed (SIGKILL) at seeded random moments of headless patch runs, many
// times over: after every kill each target holds its old content or its complete new content,
// never a mix, and a run left alone afterwards completes and leaves every file valid.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/file_contents.hpp"
#include "support/launcher_folder.hpp"
#include "support/child_process.hpp"
#include "support/loopback_server.hpp"
#include "support/manifest_builder.hpp"
#include "support/spawn.hpp"

namespace kestrelvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts the launcher with its standard streams on /dev/null; SIGKILL and reaping by hand.
class KillableRun {
public:
    explicit KillableRun(const fs::path& exe) {
        SpawnSetup setup;
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) setup.open(fd, "/dev/null", O_RDWR);
        pid_ = setup.start(exe, {"--headless-patch"}).value_or(-1);
    }
    ~KillableRun() {
        if (pid_ > 0) kill_and_reap();
    }
    KillableRun(const KillableRun&) = delete;
    KillableRun& operator=(const KillableRun&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }

    // True when the kill ended the run; false when it had exited already.
    bool kill_and_reap() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFSIGNALED(status);
    }

private:
    pid_t pid_ = -1;
};

struct PublishedFile {
    std::string path;
    std::optional<std::string> old_content;  // none: missing before the first run
    std::string new_content;
};

class KilledRuns : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(folder_.config, loopback_config(server_, "kill"));
        publish();
    }

    // Files of mixed sizes, half of them present in an old version. Each is sent in pieces with
    // a short pause between them, so that a run spends most of its time inside downloads.
    void publish() {
        std::mt19937 sizes(7);
        std::vector<ManifestLine> lines;
        for (int i = 0; i < 16; ++i) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 400'000)(sizes);
            PublishedFile file{"pack" + std::to_string(i % 4) + "/part" + std::to_string(i) + ".bin", std::nullopt,
                               patterned_bytes(size, static_cast<unsigned>(i))};
            if (i % 2 == 0) file.old_content = "old " + file.path;
            lines.push_back(entry_for(file.path, file.new_content));
            server_.route(
                "/files/" + file.path, [body = file.new_content](const httplib::Request&, httplib::Response& response) {
                    response.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset,
                                                                                             httplib::DataSink& sink) {
                        if (offset >= body.size()) {
                            sink.done();
                            return true;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        return sink.write(body.data() + offset, std::min<std::size_t>(32'768, body.size() - offset));
                    });
                });
            files_.push_back(std::move(file));
        }
        server_.serve("/manifest.toml", manifest_toml(lines));
    }

    void restore_old_contents() {
        for (const PublishedFile& file : files_) {
            if (file.old_content)
                write_file(dir_ / file.path, *file.old_content);
            else
                fs::remove(dir_ / file.path);
        }
    }

    // Every target old or complete and new; nothing but temporary files anywhere else.
    void expect_whole_files(int kill) const {
        for (const PublishedFile& file : files_) {
            const fs::path target = dir_ / file.path;
            if (!fs::exists(target)) {
                EXPECT_FALSE(file.old_content.has_value()) << "kill " << kill << ": " << file.path << " vanished";
                continue;
            }
            const std::string content = read_file(target);
            EXPECT_TRUE(content == file.new_content || (file.old_content && content == *file.old_content))
                << "kill " << kill << ": " << file.path << " holds " << content.size() << " bytes of neither version";
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (!entry.is_regular_file()) continue;
            const auto relative = entry.path().lexically_relative(dir_).generic_string();
            const bool known = relative == "kestrelvane_launcher" || relative == "kestrelvane_launcher.toml" ||
                               relative.starts_with(".kestrelvane/") ||
                               std::ranges::any_of(files_, [&](const auto& f) { return f.path == relative; });
            EXPECT_TRUE(known) << "kill " << kill << ": stray file " << relative;
        }
    }

    LoopbackServer server_;
    LauncherFolder folder_{"kv-kill-", KESTRELVANE_LAUNCHER};
    const fs::path& dir_ = folder_.dir;
    const fs::path& exe_ = folder_.exe;
    std::vector<PublishedFile> files_;
};

TEST_F(KilledRuns, EveryTargetIsOldOrCompleteAndALaterRunRepairsTheRest) {
    // How long an undisturbed run takes here sets the range of the kill moments.
    restore_old_contents();
    const auto begun = Clock::now();
    const ChildOutcome calibration = run_child(exe_, {"--headless-patch"});
    ASSERT_EQ(calibration.exit_code, 0) << calibration.err;
    const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);

    std::mt19937 moments(20240611);
    // Runs that go on from a killed one have less left to do, and the machine's load varies:
    // aim at the first part of a run, so that most moments fall inside one, and aim earlier
    // each time a run had ended before its kill, though never only at its start.
    const std::int64_t first_latest = run_time.count() * 6 / 10;
    std::int64_t latest = first_latest;
    // Enough moments must fall inside a run, or the test proves little: at least so many kills,
    // and more until enough of them ended a run, within a bound.
    constexpr int least_kills = 30;
    constexpr int inside_needed = least_kills / 3;
    constexpr int most_kills = 4 * least_kills;
    int kills = 0;
    int interrupted = 0;
    for (; kills < most_kills && (kills < least_kills || interrupted < inside_needed); ++kills) {
        // Every other run starts from the old state; the rest go on from where the last one died.
        if (kills % 2 == 0) restore_old_contents();
        KillableRun run(exe_);
        ASSERT_TRUE(run.started());
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, latest)(moments)));
        if (run.kill_and_reap())
            ++interrupted;
        else
            latest = std::max(latest * 4 / 5, first_latest / 10);
        expect_whole_files(kills);
        if (HasFailure()) return;
    }
    EXPECT_GE(interrupted, inside_needed) << kills << " kills; an undisturbed run took " << run_time.count() << " us";

    const ChildOutcome last = run_child(exe_, {"--headless-patch"});
    ASSERT_EQ(last.exit_code, 0) << last.err;
    for (const PublishedFile& file : files_) EXPECT_EQ(read_file(dir_ / file.path), file.new_content) << file.path;
    // What the killed runs were writing is held by no one any more: the last run removed it.
    EXPECT_TRUE(fs::is_empty(dir_ / ".kestrelvane"));
}

}  // namespace
}  // namespace kestrelvane::testing
