#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher-app/app_state.hpp"
#include "webshell/application.hpp"

namespace kestrelvane {

// The answer of get_status.
struct AppStatus {
    bool config_loaded = true;
    std::optional<std::string> title;
    std::optional<std::string> launcher_url;
    std::vector<std::string> aliases;  // in the calls table's own order
    bool patch_running = false;
    std::optional<std::string> last_error;
};

[[nodiscard]] std::string compact_json(const AppStatus& status);

// An answer or an event payload that tells the page a state alone: {"status":"closing"}.
[[nodiscard]] std::string status_json(std::string_view status);

// The handler of every command the shell does not serve itself: takes the program's five
// commands (exact names) and runs each as a task on the shell's pool; declines every other name.
bool dispatch_command(const webshell::AppHandle& app, webshell::Invocation& invocation);

// The bodies of the commands; each answers its invocation.
void get_status(const KestrelvaneApp& state, const webshell::Invocation& invocation);
void app_exit(const webshell::AppHandle& app, const KestrelvaneApp& state, const webshell::Invocation& invocation);
void cancel_patch(const KestrelvaneApp& state, const webshell::Invocation& invocation);
void patch_files(const webshell::AppHandle& app, const KestrelvaneApp& state, const webshell::Invocation& invocation);
void call_alias(const KestrelvaneApp& state, const webshell::Invocation& invocation);

}  // namespace kestrelvane
