/*
 * Runs a program as a child process for tests and collects its standard output and error through
 * two pipes. The constructor spawns the child with the pipes' write ends as its stdout and stderr.
 * read_stdout_line can pull output line by line while the child runs. wait drains both pipes to
 * their end, reaps the child and caches the outcome; the destructor calls wait if nobody did.
 * run_child spawns and waits in one call.
 */
#include "support/child_process.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/spawn.hpp"

namespace kestrelvane::testing {

namespace {

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal returns true so the caller reads again. Any other error is
    // treated like end of stream.
    if (n <= 0) return n < 0 && errno == EINTR;
    into.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           Options options) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");

    SpawnSetup setup;
    if (options.without_stdin) setup.close(STDIN_FILENO);
    if (options.without_stdout)
        setup.close(STDOUT_FILENO);
    else
        setup.dup(out_pipe[1], STDOUT_FILENO);
    if (options.without_stderr)
        setup.close(STDERR_FILENO);
    else
        setup.dup(err_pipe[1], STDERR_FILENO);
    // These closes run after the dups above, so the child keeps only descriptors 1 and 2. Any
    // inherited write end would stop the parent's read from ever seeing end of stream.
    for (const int fd : {out_pipe[0], err_pipe[0], out_pipe[1], err_pipe[1]}) setup.close(fd);
    if (!options.working_directory.empty()) setup.working_directory(options.working_directory);

    // The parent closes its own write ends right after spawning, so end of stream arrives once the
    // child's copies close.
    const auto spawned = setup.start(program, args);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (!spawned) throw std::system_error(spawned.error(), std::generic_category(), "posix_spawn");
    pid_ = *spawned;
}

ChildProcess::~ChildProcess() {
    // Reaps a child that was never waited for, so no zombie process is left behind.
    if (!waited_ && pid_ > 0) wait();
}

// Serves complete lines from pending_out_ and reads more only when no newline is buffered. A
// served line, newline included, moves into collected_out_ so that wait still returns the whole
// output. At end of stream an unterminated tail stays pending and nullopt is returned.
std::optional<std::string> ChildProcess::read_stdout_line() {
    for (;;) {
        const auto end = pending_out_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_out_.substr(0, end);
            collected_out_ += pending_out_.substr(0, end + 1);
            pending_out_.erase(0, end + 1);
            return line;
        }
        if (out_fd_ < 0 || !drain(out_fd_, pending_out_)) return std::nullopt;
    }
}

void ChildProcess::close_stdout() {
    // Setting -1 makes later reads and wait's loop treat stdout as finished.
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
}

ChildOutcome ChildProcess::wait() {
    // Repeated calls return the cached outcome.
    if (waited_) return outcome_;
    // Output already served line by line is put back first, so out holds everything in its
    // original order.
    std::string out = collected_out_ + pending_out_;
    std::string err;
    // Both pipes at once, so a child that fills one while we wait on the other cannot stall.
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        std::array<pollfd, 2> fds{pollfd{out_fd_, POLLIN, 0}, pollfd{err_fd_, POLLIN, 0}};
        // An interrupted poll retries. Any other poll error gives up reading and goes straight to
        // reaping the child.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // At end of stream each pipe is closed and set to -1, and the loop ends once both are.
        if (out_fd_ >= 0 && fds[0].revents != 0 && !drain(out_fd_, out)) close_stdout();
        if (err_fd_ >= 0 && fds[1].revents != 0 && !drain(err_fd_, err)) {
            ::close(err_fd_);
            err_fd_ = -1;
        }
    }
    int status = 0;
    // Retries waitpid for as long as it is interrupted by a signal.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    // The exit code is -1 when the child did not exit normally, for example when a signal ended
    // it.
    outcome_ = ChildOutcome{std::move(out), std::move(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    return outcome_;
}

ChildOutcome run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       ChildProcess::Options options) {
    ChildProcess child(program, args, std::move(options));
    return child.wait();
}

}  // namespace kestrelvane::testing
