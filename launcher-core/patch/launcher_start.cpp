/*
 * Builds the launcher's starting state one step at a time: the patch control, the executable's
 * path and folder, the configuration's path, then the loaded configuration. The first failure ends
 * the start as a StartFailure that names its step. The caller chooses whether the control is made
 * first or last.
 */
#include "launcher-core/patch/launcher_start.hpp"

#include <optional>
#include <utility>

#include "launcher-core/config/config_load.hpp"
#include "launcher-core/os/executable_path.hpp"

namespace kestrelvane {

namespace {

// Copies the error's user text and debug text; only the configuration step passes a config_path.
template <typename Error>
std::unexpected<StartFailure> failed(StartStep step, const Error& error, std::filesystem::path config_path = {}) {
    return std::unexpected(StartFailure{step, error.message(), error.debug_text(), std::move(config_path)});
}

std::optional<StartFailure> make_control(LauncherStart& start) {
    auto control = make_patch_control();
    // make_patch_control reports a plain string, so that string fills both the message and the
    // debug text.
    if (!control) return StartFailure{StartStep::control, control.error(), control.error(), {}};
    start.control = std::move(*control);
    return std::nullopt;
}

}  // namespace

std::expected<LauncherStart, StartFailure> start_launcher(ControlStep control_step) {
    LauncherStart start;
    if (control_step == ControlStep::first) {
        if (auto failure = make_control(start)) return std::unexpected(std::move(*failure));
    }

    auto exe_path = executable_path();
    if (!exe_path) return failed(StartStep::executable_path, exe_path.error());
    // A bare file name has no parent, so there is no folder to patch; the failure carries no text.
    if (!exe_path->has_parent_path()) return std::unexpected(StartFailure{StartStep::executable_folder, {}, {}, {}});
    start.exe_path = std::move(*exe_path);
    start.base_dir = start.exe_path.parent_path();

    auto config_path = config_path_for_exe(start.exe_path);
    if (!config_path) return failed(StartStep::config_path, config_path.error());
    start.config_path = std::move(*config_path);

    auto config = load_config(start.config_path);
    if (!config) return failed(StartStep::config, config.error(), start.config_path);
    start.config = std::move(*config);

    if (control_step == ControlStep::last) {
        if (auto failure = make_control(start)) return std::unexpected(std::move(*failure));
    }
    return start;
}

}  // namespace kestrelvane
