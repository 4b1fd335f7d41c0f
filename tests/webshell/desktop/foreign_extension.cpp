// A library of another user's, put where the shell's web process extension should be: when a
// web process loads it, it appends a line to the file that the environment names, and so the
// test sees that another user's code ran as the application's user.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void tell_of_loading() {
    const char* marker = std::getenv("KESTRELVANE_TEST_FOREIGN_MARKER");
    if (!marker) return;
    const int file = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) return;
    constexpr const char line[] = "loaded\n";
    [[maybe_unused]] const ssize_t written = ::write(file, line, std::strlen(line));
    ::close(file);
}

}  // namespace
