#include "support/desktop_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/file_contents.hpp"
#include "support/process_stat.hpp"
#include "support/spawn.hpp"

namespace kestrelvane::testing {

namespace {

using namespace std::chrono_literals;

// The program's children of the web engine's web process.
std::vector<pid_t> web_processes(pid_t program) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(id);
        // The kernel keeps 15 bytes of the name.
        if (const auto stat = process_stat(pid); stat && stat->parent == program && stat->name == "WebKitWebProces")
            found.push_back(pid);
    }
    return found;
}

}  // namespace

DesktopProcess::DesktopProcess(const std::filesystem::path& program, const std::filesystem::path& output_folder,
                               const Options& options)
    : out_(output_folder / "stdout"), err_(output_folder / "stderr") {
    SpawnSetup setup;
    setup.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (options.without_stdout)
        setup.close(STDOUT_FILENO);
    else
        setup.open(STDOUT_FILENO, out_, O_WRONLY | O_CREAT | O_TRUNC);
    setup.open(STDERR_FILENO, err_, O_WRONLY | O_CREAT | O_TRUNC)
        .environment(options.environment)
        .own_process_group()
        .default_ending_signals();
    if (!options.working_directory.empty()) setup.working_directory(options.working_directory);
    pid_ = setup.start(program, options.args).value_or(-1);
}

DesktopProcess::~DesktopProcess() {
    // Once the program has been reaped its id may be reused: only a live group is killed. Its
    // helpers end on their own when the program that they serve has ended.
    if (pid_ <= 0 || exit_code_) return;
    ::kill(-pid_, SIGKILL);  // the group id is the program's own pid
    ::waitpid(pid_, nullptr, 0);
}

std::optional<int> DesktopProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (WIFSIGNALED(status)) ending_signal_ = WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(50ms);
    }
    return exit_code_;
}

std::size_t DesktopProcess::kill_web_processes() const {
    if (pid_ <= 0 || exit_code_) return 0;
    const auto found = web_processes(pid_);
    for (const pid_t process : found) ::kill(process, SIGKILL);
    return found.size();
}

std::string DesktopProcess::out() const { return read_file(out_); }
std::string DesktopProcess::err() const { return read_file(err_); }

}  // namespace kestrelvane::testing
