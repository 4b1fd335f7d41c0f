#include "launcher-app/headless.hpp"

#include <filesystem>

#include "launcher-app/console.hpp"
#include "launcher-app/stdout_reporter.hpp"
#include "launcher-core/config_load.hpp"
#include "launcher-core/os/executable_path.hpp"
#include "launcher-core/patch.hpp"
#include "launcher-core/patch_control.hpp"

namespace kestrelvane {

namespace {

constexpr int run_failed_code = 1;

}  // namespace

void run_headless_patch() {
    // The run's runtime first: the control owns the HTTP client and the worker thread of the
    // progress tasks, and without them nothing can start.
    const auto control = make_patch_control();
    if (!control) fail_startup(control.error());

    const auto exe_path = executable_path();
    if (!exe_path) fail_startup("resolve exe: " + exe_path.error().debug_text());

    if (!exe_path->has_parent_path()) fail_startup("exe parent");
    const std::filesystem::path base_dir = exe_path->parent_path();

    const auto config_path = config_path_for_exe(*exe_path);
    if (!config_path) fail_startup("derive config: " + config_path.error().debug_text());

    const auto config = load_config(*config_path);
    if (!config) fail_startup("load config: " + config.error().debug_text());

    const ReporterHandle reporter = make_reporter_handle<StdoutReporter>();

    const auto result = run_patch(**control, base_dir, *exe_path, *config_path, *config, reporter);
    if (!result) {
        write_line(ConsoleStream::Stderr, "PATCH_ERR: " + result.error().message());
        end_process(run_failed_code);
    }
    write_line(ConsoleStream::Stdout, "PATCH_OK: " + pretty_json(*result));
    end_process(0);
}

}  // namespace kestrelvane
