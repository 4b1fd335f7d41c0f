#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher-core/config/config.hpp"
#include "launcher-core/patch/patch_control.hpp"

namespace kestrelvane {

// What both modes start from: the launcher's own files, its configuration and the control of
// its patch runs.
struct LauncherStart {
    std::filesystem::path exe_path;
    std::filesystem::path base_dir;  // the executable's folder, the one that is patched
    std::filesystem::path config_path;
    Config config;
    std::shared_ptr<PatchControl> control;
};

// The steps of the start, each of which can end it.
enum class StartStep { control, executable_path, executable_folder, config_path, config };

// The step that failed, with its error's user text and debug text: the control's report is
// both; an executable without a folder has neither. Each mode words the failure itself.
struct StartFailure {
    StartStep step;
    std::string message;
    std::string debug_text;
    std::filesystem::path config_path;  // known from StartStep::config on
};

// Where the control's step stands: first, where nothing can start without the run's runtime,
// or last, after the files and the configuration.
enum class ControlStep { first, last };

// The executable's path, its folder, the configuration's path and the configuration in that
// order, with the control first or last; the first failure ends the start. A control made
// before a failure is gone, its threads joined, when this returns.
[[nodiscard]] std::expected<LauncherStart, StartFailure> start_launcher(ControlStep control_step);

}  // namespace kestrelvane
