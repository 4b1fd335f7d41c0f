#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrelvane::testing {

struct ChildOutcome {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when the child did not exit normally
};

// A program started the way a user's script would start it: its standard output and error on
// pipes that the test reads. Waits for the child when destroyed, so none outlives a test.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path working_directory{};  // empty: the test's own
        bool without_stdin = false;                 // start it with standard input closed
        bool without_stdout = false;                // start it with standard output closed
        bool without_stderr = false;                // start it with standard error closed
    };

    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args, Options options);
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Options{}) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The next line of standard output, without its line feed; none at the end of the stream.
    std::optional<std::string> read_stdout_line();
    // Closes our end of the standard-output pipe, as a reader that goes away early does.
    void close_stdout();
    // Reads both streams to their ends and waits for the exit.
    ChildOutcome wait();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string pending_out_;
    std::string collected_out_;
    bool waited_ = false;
    ChildOutcome outcome_;
};

// Starts the program, reads everything and waits.
ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       ChildProcess::Options options = {});

}  // namespace kestrelvane::testing
