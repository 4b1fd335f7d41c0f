#include "launcher-app/headless.hpp"

#include <string>

#include "launcher-app/console_lines.hpp"
#include "launcher-app/stdout_reporter.hpp"
#include "launcher-core/patch/launcher_start.hpp"
#include "launcher-core/patch/patch.hpp"

namespace kestrelvane {

namespace {

constexpr int run_failed_code = 1;

std::string startup_failure_text(const StartFailure& failure) {
    switch (failure.step) {
        case StartStep::control: return failure.message;
        case StartStep::executable_path: return "resolve exe: " + failure.debug_text;
        case StartStep::executable_folder: return "exe parent";
        case StartStep::config_path: return "derive config: " + failure.debug_text;
        case StartStep::config: return "load config: " + failure.debug_text;
    }
    return failure.message;
}

}  // namespace

int run_headless_patch() {
    // The run's runtime first: the control owns the HTTP client and the worker thread of the
    // progress tasks, and without them nothing can start. Every way out returns, so that the
    // control is gone, its threads joined, before the caller ends the process.
    const auto start = start_launcher(ControlStep::first);
    if (!start) return report_startup_failure(startup_failure_text(start.error()));

    const ReporterHandle reporter = make_reporter_handle<StdoutReporter>();

    const auto result = run_patch(*start->control, start->base_dir, start->exe_path, start->config_path, start->config,
                                  reporter);
    if (!result) {
        write_line(ConsoleStream::Stderr, "PATCH_ERR: " + result.error().message());
        return run_failed_code;
    }
    write_line(ConsoleStream::Stdout, "PATCH_OK: " + pretty_json(*result));
    return 0;
}

}  // namespace kestrelvane
