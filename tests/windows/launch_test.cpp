// launch_alias under Wine: real programs started in a real launcher folder.
#include "launcher-core/launch/call.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "launcher-core/os/executable_path.hpp"
#include "support/scratch_folder.hpp"

namespace kestrelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::map<std::string, std::string> read_report(const fs::path& file) {
    std::map<std::string, std::string> report;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (const auto space = line.find(' '); space != std::string::npos)
            report[line.substr(0, space)] = line.substr(space + 1);
    return report;
}

// What launch_probe.exe (beside this test) wrote about how it was started, once it has. Read
// until its last line is there: under load Wine has let the name be seen a moment before the
// file could be read.
std::map<std::string, std::string> probe_report(const fs::path& folder) {
    const fs::path file = folder / "probe-report.txt";
    auto report = read_report(file);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!report.contains("console-window") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        report = read_report(file);
    }
    return report;
}

class LaunchUnderWine : public ::testing::Test {
protected:
    LaunchUnderWine() {
        const fs::path probe = executable_path()->parent_path() / "launch_probe.exe";
        fs::create_directories(base_ / "bin");
        fs::copy_file(probe, base_ / "bin" / "tool.exe");
        config_.calls["tool"] = "bin/tool.exe";
    }

    testing::ScratchFolder folder_;
    const fs::path& base_ = folder_.path();
    Config config_;
};

TEST_F(LaunchUnderWine, ExeStartsWithoutConsoleWindowOnNulInTheLauncherFolder) {
    const auto result = launch_alias(config_, base_, "tool");

    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(result->pid);
    EXPECT_EQ(result->target, (base_ / "bin" / "tool.exe").string());
    auto report = probe_report(base_);
    EXPECT_EQ(report["pid"], std::to_string(*result->pid));
    EXPECT_EQ(report["cwd"], base_.string());
    EXPECT_EQ(report["stdin"], "nul");
    EXPECT_EQ(report["stdout"], "nul");
    EXPECT_EQ(report["stderr"], "nul");
    EXPECT_EQ(report["console-window"], "no");
}

TEST_F(LaunchUnderWine, BatchFileRunsThroughTheCommandInterpreterWhosePidIsAnswered) {
    folder_.write("Run Me.BAT", "@\"%~dp0bin\\tool.exe\"\r\n");
    config_.calls["batch"] = "Run Me.BAT";

    const auto result = launch_alias(config_, base_, "batch");

    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(result->pid);
    auto report = probe_report(base_);
    EXPECT_EQ(report["parent"], std::to_string(*result->pid));
    EXPECT_NE(report["pid"], std::to_string(*result->pid));
    EXPECT_EQ(report["cwd"], base_.string());
}

// A started program gets the two null-device handles and nothing else the launcher holds: a
// caller that reads the launcher's redirected output must see its end when the launcher's own
// handle closes, not when the game ends.
TEST_F(LaunchUnderWine, StartedProgramInheritsNoOtherHandle) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    folder_.write("probe-hold", "");

    const auto result = launch_alias(config_, base_, "tool");
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_FALSE(probe_report(base_).empty());  // the program runs, and holds on
    ::CloseHandle(write_end);

    DWORD available = 0;
    const BOOL open = ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    const DWORD error = ::GetLastError();
    fs::remove(base_ / "probe-hold");
    ::CloseHandle(read_end);
    EXPECT_FALSE(open) << "the started program holds the pipe's write end";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

}  // namespace
}  // namespace kestrelvane
