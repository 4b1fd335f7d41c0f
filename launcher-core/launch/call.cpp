#include "launcher-core/launch/call.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "launcher-core/os/path_text.hpp"
#include "launcher-core/paths/path_rules.hpp"
#include "launcher-core/text/text.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

// Nothing of the waiter's start or outcome reaches the launch's answer: if no thread can be
// made, the child merely goes unreaped until the launcher ends.
void detach_waiter(ChildProcess child) {
    try {
        std::thread(wait_for_child, std::move(child)).detach();
    } catch (const std::system_error&) {
    }
}

Result<void> check_target(const std::filesystem::path& target) {
    std::error_code ignored;
    // A failed existence test counts as absence: its own error is not reported.
    if (!std::filesystem::exists(target, ignored)) return std::unexpected(LauncherError::target_not_found(target));
    const auto directory = is_directory_entry(target);
    if (!directory) return std::unexpected(LauncherError::local_file_read_failed(target, directory.error().message()));
    if (*directory || !has_executable_extension(target))
        return std::unexpected(LauncherError::target_not_executable(target));
    return {};
}

}  // namespace

void to_json(nlohmann::json& json, const LaunchResult& result) {
    // A plain json object keeps its members sorted by key, which is the order the page receives.
    json = nlohmann::json::object();
    json["alias"] = result.alias;
    json["target"] = result.target;
    json["started"] = result.started;
    json["pid"] = result.pid ? nlohmann::json(*result.pid) : nlohmann::json(nullptr);
}

Result<std::filesystem::path> resolve_alias_target(const Config& config, const std::filesystem::path& base_dir,
                                                   std::string_view alias) {
    const auto entry = config.calls.find(std::string(alias));
    if (entry == config.calls.end()) return std::unexpected(LauncherError::unknown_alias(std::string(alias)));
    return resolve_under_root(base_dir, entry->second);
}

bool is_executable_extension(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    return lower == "exe" || lower == "bat" || lower == "cmd" || lower == "com";
}

// An extension that ends the name with a dot is empty; text that is not valid Unicode matches
// no executable kind either way.
bool has_executable_extension(const std::filesystem::path& path) {
    const std::string extension = path_text(path.extension());
    return !extension.empty() && is_executable_extension(std::string_view(extension).substr(1));
}

Result<LaunchResult> launch_elevated(const std::filesystem::path& base_dir, std::string_view alias,
                                     const std::filesystem::path& target) {
    auto prompt = start_program_elevated(target, base_dir);
    if (!prompt) return std::unexpected(LauncherError::process_start_failed(target, std::move(prompt).error()));
    if (prompt->has_value()) detach_waiter(std::move(**prompt));
    return LaunchResult{std::string(alias), path_text(target), true, std::nullopt};
}

void wait_for_child(ChildProcess child) { child.wait_for_exit(); }

Result<LaunchResult> launch_alias(const Config& config, const std::filesystem::path& base_dir, std::string_view alias) {
    const std::filesystem::path target = KV_TRY(resolve_alias_target(config, base_dir, alias));
    KV_TRY(check_target(target));
    if (config.is_elevated(alias)) return launch_elevated(base_dir, alias, target);

    auto child = start_program(target, base_dir);
    if (!child) return std::unexpected(LauncherError::process_start_failed(target, child.error().message()));
    // Read before the waiter owns the child: once it has been reaped the id means nothing.
    const std::uint32_t pid = child->id();
    detach_waiter(std::move(*child));
    return LaunchResult{std::string(alias), path_text(target), true, pid};
}

}  // namespace kestrelvane
