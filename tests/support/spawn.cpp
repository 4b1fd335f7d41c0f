/*
 * Starts child processes with posix_spawn. SpawnSetup collects file actions, environment overrides
 * and flags through chained calls, and start turns them into spawn attributes and the argument and
 * environment vectors. The file actions stay in the setup after a start, so one setup can start
 * several children the same way. The environment and flags are applied fresh at each start.
 */
#include "support/spawn.hpp"

#include <signal.h>

#include <string_view>

extern char** environ;

namespace kestrelvane::testing {

namespace {

// Copies this process's environment without any entry whose name is overridden, then appends the
// overrides. An entry with no '=' counts its whole text as the name.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (!overrides.contains(name)) environment.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) environment.push_back(name + "=" + value);
    return environment;
}

// The argument vector of execve: pointers into `texts`, closed by a null.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

SpawnSetup::SpawnSetup() { posix_spawn_file_actions_init(&actions_); }
SpawnSetup::~SpawnSetup() { posix_spawn_file_actions_destroy(&actions_); }

SpawnSetup& SpawnSetup::open(int fd, const std::filesystem::path& path, int flags) {
    // The mode 0600 only matters when the flags include O_CREAT.
    posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600);
    return *this;
}

SpawnSetup& SpawnSetup::dup(int from, int to) {
    posix_spawn_file_actions_adddup2(&actions_, from, to);
    return *this;
}

SpawnSetup& SpawnSetup::close(int fd) {
    posix_spawn_file_actions_addclose(&actions_, fd);
    return *this;
}

SpawnSetup& SpawnSetup::working_directory(const std::filesystem::path& folder) {
    posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    return *this;
}

SpawnSetup& SpawnSetup::environment(std::map<std::string, std::string> overrides) {
    environment_ = std::move(overrides);
    return *this;
}

SpawnSetup& SpawnSetup::own_process_group() {
    own_group_ = true;
    return *this;
}

SpawnSetup& SpawnSetup::default_ending_signals() {
    default_ending_signals_ = true;
    return *this;
}

std::expected<pid_t, int> SpawnSetup::start(const std::filesystem::path& program,
                                            const std::vector<std::string>& args) const {
    // argv[0] is the program path itself, placed ahead of the given arguments.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const std::vector<char*> argv = pointers_to(argv_text);
    // These text vectors must live until posix_spawn returns, because argv and envp point into
    // them.
    std::vector<std::string> environment_text = environment_with(environment_);
    const std::vector<char*> envp = pointers_to(environment_text);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    int flags = 0;
    if (own_group_) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's process group id equal to its own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (default_ending_signals_) {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int number : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&ending, number);
        // Signals in this set are reset to their default action in the child, which undoes an
        // ignored disposition inherited from the test runner.
        posix_spawnattr_setsigdefault(&attributes, &ending);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions_, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    // posix_spawn reports failure through its return value, an error number such as ENOENT, not
    // through errno.
    if (failed != 0) return std::unexpected(failed);
    return pid;
}

}  // namespace kestrelvane::testing
