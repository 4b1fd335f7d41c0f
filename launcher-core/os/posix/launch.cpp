#include "launcher-core/os/launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace kestrelvane {

namespace {

// One of posix_spawn's set-up objects, released on every path.
template <typename T, int (*init)(T*), int (*destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() : status_(init(&value_)) {}
    ~SpawnObject() {
        if (status_ == 0) destroy(&value_);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    // The error number of the initialisation, 0 when it succeeded.
    [[nodiscard]] int status() const { return status_; }
    T* get() { return &value_; }

private:
    T value_{};
    int status_;
};

using FileActions =
    SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The first failure among set-up calls that report an error number (0 for none).
int first_failure(std::initializer_list<int> results) {
    for (const int result : results)
        if (result != 0) return result;
    return 0;
}

// Spawns a program that outlives the launcher: working directory `working_dir`, the launcher's
// environment, standard streams on /dev/null and no other descriptor of the launcher, its own
// session (no terminal hang-up or process-group signal of the launcher reaches it), and default
// signal handling. argv[0] is the program itself. Yields the pid or an error number.
std::expected<int, int> spawn_detached(const char* program, char* const argv[],
                                       const std::filesystem::path& working_dir) {
    FileActions actions;
    if (actions.status() != 0) return std::unexpected(actions.status());
    SpawnAttributes attributes;
    if (attributes.status() != 0) return std::unexpected(attributes.status());

    sigset_t no_signals;
    sigemptyset(&no_signals);
    // A signal the launcher ignores stays ignored across exec; a broken pipe should end the
    // program as usual.
    sigset_t to_default;
    sigemptyset(&to_default);
    sigaddset(&to_default, SIGPIPE);

    const int setup = first_failure({
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0),
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1),
        ::posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str()),
        ::posix_spawnattr_setflags(attributes.get(),
                                   POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        ::posix_spawnattr_setsigmask(attributes.get(), &no_signals),
        ::posix_spawnattr_setsigdefault(attributes.get(), &to_default),
    });
    if (setup != 0) return std::unexpected(setup);

    pid_t pid = 0;
    // glibc reports a failed chdir, open or exec in the child as the result of the call.
    const int error = ::posix_spawn(&pid, program, actions.get(), attributes.get(), argv, environ);
    if (error != 0) return std::unexpected(error);
    return pid;
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string default_search_path() {
    const std::size_t length = ::confstr(_CS_PATH, nullptr, 0);  // counts the terminating NUL
    if (length == 0) return {};
    std::string text(length, '\0');
    ::confstr(_CS_PATH, text.data(), length);
    text.pop_back();
    return text;
}

// The first executable `name` in the absolute folders of PATH (the system's default search path
// when PATH is unset). A relative entry is skipped: the program starts in the launcher directory,
// whose files come from the patch server.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
    const char* variable = std::getenv("PATH");
    const std::string search = variable != nullptr ? std::string(variable) : default_search_path();
    std::string_view rest = search;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// The program as env finds it once it has changed into `working_dir`: relative to it where the
// program lies inside, so that only its own names, not the folder's, reach env. "./" keeps env
// from searching PATH.
std::string target_after_chdir(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    const std::filesystem::path relative = program.lexically_relative(working_dir);
    if (relative.empty() || *relative.begin() == "..") return program.native();
    return "./" + relative.native();
}

std::string elevation_failure(int code) { return fmt::format("pkexec failed with code {}", code); }

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    return *this;
}

// A pid holds no resource of the launcher; the waiter is what reaps the process.
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(pid_); }

void ChildProcess::wait_for_exit() {
    // waitpid on -1 would reap any child, so a moved-from value waits for nothing.
    if (pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::expected<bool, IoError> is_directory_entry(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(IoError::from_os(errno));
    return S_ISDIR(info.st_mode);
}

std::expected<ChildProcess, IoError> start_program(const std::filesystem::path& program,
                                                   const std::filesystem::path& working_dir) {
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto pid = spawn_detached(program.c_str(), argv, working_dir);
    if (!pid) return std::unexpected(IoError::from_os(pid.error()));
    return ChildProcess(*pid);
}

std::expected<std::optional<ChildProcess>, std::string> start_program_elevated(
    const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    const auto prompt = find_on_search_path("pkexec");
    if (!prompt) return std::unexpected(elevation_failure(ENOENT));
    // pkexec starts its program in the target user's home: env moves it into the launcher
    // folder, without a shell.
    const auto env = find_on_search_path("env");
    if (!env) return std::unexpected(elevation_failure(ENOENT));
    std::string target = target_after_chdir(program, working_dir);
    // env takes any argument with "=" before the program for a variable to set.
    if (target.find('=') != std::string::npos)
        return std::unexpected(std::string("a path holding \"=\" cannot be started elevated"));
    std::string chdir = "--chdir=" + working_dir.native();
    // The env path is absolute, so it cannot be read as an option of pkexec.
    char* const argv[] = {const_cast<char*>(prompt->c_str()), const_cast<char*>(env->c_str()), chdir.data(),
                          target.data(), nullptr};
    const auto pid = spawn_detached(prompt->c_str(), argv, working_dir);
    if (!pid) return std::unexpected(elevation_failure(pid.error()));
    return std::optional<ChildProcess>(ChildProcess(*pid));
}

}  // namespace kestrelvane
