#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "launcher-core/config/config.hpp"
#include "launcher-core/error.hpp"
#include "launcher-core/os/launch.hpp"

namespace kestrelvane {

// What a started alias yields.
struct LaunchResult {
    std::string alias;   // exactly as the caller gave it
    std::string target;  // the resolved full path as text
    bool started = true;
    std::optional<std::uint32_t> pid;  // none for an elevated start
};

// An object with the members sorted by key: "alias", "pid" (null when none), "started", "target".
void to_json(nlohmann::json& json, const LaunchResult& result);

// The alias's target from `calls` (exact lookup) resolved under `base_dir`: UnknownAlias, or the
// path rules' ManifestInvalidPath or Io unchanged.
[[nodiscard]] Result<std::filesystem::path> resolve_alias_target(const Config& config,
                                                                 const std::filesystem::path& base_dir,
                                                                 std::string_view alias);

// True for exe, bat, cmd and com in any ASCII letter case; `extension` comes without its dot.
[[nodiscard]] bool is_executable_extension(std::string_view extension);

// Whether the final name of `path` has one of those extensions: the part after its last dot,
// none when the name has no dot or only a leading one.
[[nodiscard]] bool has_executable_extension(const std::filesystem::path& path);

// Starts `target` through the elevation prompt; not awaited, so the result has no pid.
// ProcessStartFailed when the prompt cannot be started (or, on Windows, is declined).
[[nodiscard]] Result<LaunchResult> launch_elevated(const std::filesystem::path& base_dir, std::string_view alias,
                                                   const std::filesystem::path& target);

// Body of the detached waiter of a started child: waits for its end, ignores how it ended and
// releases it.
void wait_for_child(ChildProcess child);

// Resolves, checks and starts the alias's target with `base_dir` as working directory: elevated
// when the configuration says so, otherwise as a child whose end a detached waiter awaits.
// Blocks only as long as the checks and the start take (and, on Windows, an elevation prompt).
[[nodiscard]] Result<LaunchResult> launch_alias(const Config& config, const std::filesystem::path& base_dir,
                                                std::string_view alias);

}  // namespace kestrelvane
