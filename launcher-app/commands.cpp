/*
 * Serves the page's own commands: dispatch_command recognises a command by name and moves its
 * invocation into a task on the shell, where run_command fetches the shared KestrelvaneApp state
 * and hands it to one body. Each body answers its invocation once, by resolving with JSON or
 * rejecting with a code or message. The bodies share the PatchControl: get_status reads its
 * running flag, and app_exit and call_alias refuse while it is set. cancel_patch asks it to stop,
 * and patch_files drives a run through it.
 */
#include "launcher-app/commands.hpp"

#include <string_view>

#include <fmt/format.h>

#include "launcher-app/event_reporter.hpp"
#include "launcher-app/identity/own_commands.hpp"
#include "launcher-core/launch/call.hpp"
#include "launcher-core/patch/patch.hpp"

namespace kestrelvane {

namespace {

using webshell::AppHandle;
using webshell::Invocation;

// The state is held by shared pointer for the whole task, so it outlives the command's body.
void run_command(OwnCommand command, const AppHandle& app, const Invocation& invocation) {
    const std::shared_ptr<KestrelvaneApp> state = app.state<KestrelvaneApp>();
    // Start-up registers the state before the window exists, so a page always finds it.
    if (!state) return invocation.reject("application state is not ready");
    switch (command) {
        case OwnCommand::GetStatus: return get_status(*state, invocation);
        case OwnCommand::AppExit: return app_exit(app, *state, invocation);
        case OwnCommand::CancelPatch: return cancel_patch(*state, invocation);
        case OwnCommand::PatchFiles: return patch_files(app, *state, invocation);
        case OwnCommand::CallAlias: return call_alias(*state, invocation);
    }
}

}  // namespace

// The status goes into the text as written, with no JSON escaping, so callers pass fixed words
// such as "cancelling".
std::string status_json(std::string_view status) { return R"({"status":")" + std::string(status) + R"("})"; }

// ordered_json keeps the keys in the order they are set here. Absent optionals become null.
// dump(-1) gives one compact line, and the replace handler puts U+FFFD for invalid UTF-8 instead
// of throwing.
std::string compact_json(const AppStatus& status) {
    nlohmann::ordered_json json;
    json["config_loaded"] = status.config_loaded;
    json["title"] = status.title ? nlohmann::ordered_json(*status.title) : nullptr;
    json["launcher_url"] = status.launcher_url ? nlohmann::ordered_json(*status.launcher_url) : nullptr;
    json["aliases"] = status.aliases;
    json["patch_running"] = status.patch_running;
    json["last_error"] = status.last_error ? nlohmann::ordered_json(*status.last_error) : nullptr;
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Returning false leaves an unknown name to the shell. On true the invocation has been moved into
// the task, so the caller should not rely on it afterwards.
bool dispatch_command(const AppHandle& app, Invocation& invocation) {
    const std::optional<OwnCommand> command = own_command_named(invocation.command());
    if (!command) return false;
    app.spawn([command = *command, app, invocation = std::move(invocation)] { run_command(command, app, invocation); });
    return true;
}

// config_loaded keeps its default of true, and aliases follow the calls table's iteration order.
void get_status(const KestrelvaneApp& state, const Invocation& invocation) {
    AppStatus status;
    status.last_error = state.read_last_error();
    status.title = state.config.title;
    status.launcher_url = state.config.launcher_url;
    for (const auto& [alias, target] : state.config.calls) status.aliases.push_back(alias);
    status.patch_running = state.control->is_running();
    invocation.resolve_json(compact_json(status));
}

void app_exit(const AppHandle& app, const KestrelvaneApp& state, const Invocation& invocation) {
    if (state.control->is_running()) return invocation.reject(patch_in_progress_code);
    // Both go to the main loop in order: the answer first, so that it leaves before the loop ends.
    invocation.resolve_json(status_json("closing"));
    app.exit(0);
}

void cancel_patch(const KestrelvaneApp& state, const Invocation& invocation) {
    if (!state.control->request_cancel()) return invocation.reject(patch_not_running_code);
    invocation.resolve_json(status_json("cancelling"));
}

// The run happens inside this pool task, with progress sent as page events through EventReporter.
// On success the answer is the result's compact JSON.
void patch_files(const AppHandle& app, const KestrelvaneApp& state, const Invocation& invocation) {
    const ReporterHandle reporter = make_reporter_handle<EventReporter>(app);
    const auto result = run_patch(*state.control, state.base_dir, state.exe_path, state.config_path, state.config,
                                  reporter);
    if (result) return invocation.resolve_json(compact_json(*result));
    // The page hears of the failure before the command's answer.
    reporter->report([&](PatchReporter& r) { r.error(PatchErrorEvent::from(result.error())); });
    invocation.reject(result.error().code());
}

void call_alias(const KestrelvaneApp& state, const Invocation& invocation) {
    // The argument is checked before anything else, as for any command with arguments.
    const nlohmann::json& arguments = invocation.arguments();
    // Arguments that are not an object are treated like a missing key, so ["x"] and {"alias":3}
    // both get the invalid-args message.
    const auto alias = arguments.is_object() ? arguments.find("alias") : arguments.end();
    if (alias == arguments.end() || !alias->is_string())
        return invocation.reject(fmt::format("invalid args `alias` for command `{}`: expected a string",
                                             own_command_name(OwnCommand::CallAlias)));
    // The busy check comes after the argument check, so bad arguments during a patch still get the
    // argument error.
    if (state.control->is_running()) return invocation.reject(patch_in_progress_code);
    const auto launched = launch_alias(state.config, state.base_dir, alias->get<std::string>());
    if (!launched) return invocation.reject(launched.error().message());
    invocation.resolve(nlohmann::json(*launched));
}

}  // namespace kestrelvane
