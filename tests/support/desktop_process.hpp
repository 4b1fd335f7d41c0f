#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrelvane::testing {

// A windowed program under test, started as a child in a process group of its own. Its
// standard output and error go to files, so that nothing it writes can ever block it while the
// test is busy elsewhere. A program still running when this is destroyed is killed with its
// whole group (the web engine's helper processes included).
class DesktopProcess {
public:
    struct Options {
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;  // set or replaced in the inherited one
        bool without_stdout = false;                     // start it with standard output closed
        std::filesystem::path working_directory{};       // empty: the test's own
    };

    // The output files are written into `output_folder`.
    DesktopProcess(const std::filesystem::path& program, const std::filesystem::path& output_folder,
                   const Options& options);
    ~DesktopProcess();
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Kills the web engine's web processes that show the program's pages (its children of that
    // name), as a crash would end them; how many there were.
    std::size_t kill_web_processes() const;

    // The exit code once the program has ended within the time (-1 when a signal ended it);
    // none while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // The signal that ended it, once wait_exit has seen it end by one.
    [[nodiscard]] std::optional<int> ending_signal() const { return ending_signal_; }

    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    std::optional<int> ending_signal_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

}  // namespace kestrelvane::testing
