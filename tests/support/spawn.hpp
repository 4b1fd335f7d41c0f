#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrelvane::testing {

// How a child is started: what its standard streams become, where it runs, what it inherits.
// The one way the tests start a program.
class SpawnSetup {
public:
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Descriptor `fd` of the child opens `path`.
    SpawnSetup& open(int fd, const std::filesystem::path& path, int flags);
    // Descriptor `to` of the child is our `from`.
    SpawnSetup& dup(int from, int to);
    SpawnSetup& close(int fd);
    SpawnSetup& working_directory(const std::filesystem::path& folder);
    // Variables set or replaced in the inherited environment.
    SpawnSetup& environment(std::map<std::string, std::string> overrides);
    // A process group of its own, which the test can kill as a whole.
    SpawnSetup& own_process_group();
    // SIGHUP, SIGINT and SIGTERM take their default action in the child, even where the test
    // runner ignores them (a background job's interrupt, nohup's hang-up).
    SpawnSetup& default_ending_signals();

    // Starts `program` with `args`; the child's id, or the error number of the failed start.
    [[nodiscard]] std::expected<pid_t, int> start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) const;

private:
    posix_spawn_file_actions_t actions_;
    std::map<std::string, std::string> environment_;
    bool own_group_ = false;
    bool default_ending_signals_ = false;
};

}  // namespace kestrelvane::testing
