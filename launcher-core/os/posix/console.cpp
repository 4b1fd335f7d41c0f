#include "launcher-core/os/console.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace kestrelvane {

std::expected<void, IoError> write_console(ConsoleStream stream, std::string_view text) {
    const int fd = stream == ConsoleStream::Stdout ? STDOUT_FILENO : STDERR_FILENO;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // Started without this stream: the line is lost, the run goes on.
            if (errno == EBADF) return {};
            return std::unexpected(IoError::from_os(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void fill_missing_standard_streams() {
    // In increasing order, so that each open takes the number just found free.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        (void)::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrelvane
