#include "launcher-app/headless.hpp"

#include <filesystem>

#include "launcher-app/console_lines.hpp"
#include "launcher-app/stdout_reporter.hpp"
#include "launcher-core/config/config_load.hpp"
#include "launcher-core/os/executable_path.hpp"
#include "launcher-core/patch/patch.hpp"
#include "launcher-core/patch/patch_control.hpp"

namespace kestrelvane {

namespace {

constexpr int run_failed_code = 1;

}  // namespace

int run_headless_patch() {
    // The run's runtime first: the control owns the HTTP client and the worker thread of the
    // progress tasks, and without them nothing can start. Every way out returns, so that the
    // control is gone, its threads joined, before the caller ends the process.
    const auto control = make_patch_control();
    if (!control) return report_startup_failure(control.error());

    const auto exe_path = executable_path();
    if (!exe_path) return report_startup_failure("resolve exe: " + exe_path.error().debug_text());

    if (!exe_path->has_parent_path()) return report_startup_failure("exe parent");
    const std::filesystem::path base_dir = exe_path->parent_path();

    const auto config_path = config_path_for_exe(*exe_path);
    if (!config_path) return report_startup_failure("derive config: " + config_path.error().debug_text());

    const auto config = load_config(*config_path);
    if (!config) return report_startup_failure("load config: " + config.error().debug_text());

    const ReporterHandle reporter = make_reporter_handle<StdoutReporter>();

    const auto result = run_patch(**control, base_dir, *exe_path, *config_path, *config, reporter);
    if (!result) {
        write_line(ConsoleStream::Stderr, "PATCH_ERR: " + result.error().message());
        return run_failed_code;
    }
    write_line(ConsoleStream::Stdout, "PATCH_OK: " + pretty_json(*result));
    return 0;
}

}  // namespace kestrelvane
