#include "launcher-app/app.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "launcher-app/app_state.hpp"
#include "launcher-app/commands.hpp"
#include "launcher-app/console_lines.hpp"
#include "launcher-app/identity/app_context.hpp"
#include "launcher-core/config/config_load.hpp"
#include "launcher-core/os/large_stack_thread.hpp"
#include "launcher-core/os/path_text.hpp"
#include "launcher-core/patch/launcher_start.hpp"

namespace kestrelvane {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr std::string_view diagnostic_target = "kestrelvane_launcher::app";

// The context is large and built in one long run of steps: it gets a thread with a big stack.
webshell::AppContext build_context_on_large_stack() {
    std::optional<std::expected<webshell::AppContext, std::string>> built;
    std::expected<void, IoError> started;
    try {
        started = run_on_large_stack(context_stack_bytes, [&built] { built.emplace(build_app_context({})); });
    } catch (const std::exception& failure) {
        built.emplace(std::unexpected(failure.what()));
    } catch (...) {
        built.emplace(std::unexpected("unknown exception"));
    }
    if (!started) fail_startup("unable to create thread with 8MiB stack: " + started.error().debug_text());
    if (!*built) fail_startup("the generated application context failed during its creation: " + built->error());
    return std::move(**built);
}

webshell::WindowPage page_for(const std::string& launcher_url) {
    // The shell's own content is shown from the frontend address, whatever path follows.
    if (launcher_url.starts_with(webshell::builtin_origin)) return webshell::AppPage{"index.html"};
    return webshell::ExternalPage{launcher_url};
}

std::string startup_failure_text(const StartFailure& failure) {
    switch (failure.step) {
        case StartStep::control: return failure.message;
        case StartStep::executable_path: return "Failed to resolve executable path: " + failure.message;
        case StartStep::executable_folder: return "Executable has no parent directory";
        case StartStep::config_path: return "Failed to derive config path: " + failure.message;
        case StartStep::config:
            return fmt::format("Failed to load config at {}: {}. Please create the config file and restart.",
                               path_text(failure.config_path), failure.message);
    }
    return failure.message;
}

}  // namespace

void run_desktop() {
    webshell::ApplicationBuilder builder;
    builder.shell_open().logging().setup(setup_hook).command_handler(dispatch_command);

    auto application = builder.build(build_context_on_large_stack());
    if (!application)
        fail_startup("error while running Kestrelvane application: " + webshell::debug_text(application.error()));
    application->run();
}

std::expected<void, std::string> setup_hook(webshell::AppHandle app) {
    app.block_on([&app] { setup_app(app); });
    return {};
}

void setup_app(const webshell::AppHandle& app) {
    auto start = start_launcher(ControlStep::last);
    if (!start) return report_fatal_error(app, startup_failure_text(start.error()));

    auto state = std::make_shared<KestrelvaneApp>();
    state->config = std::move(start->config);
    state->base_dir = std::move(start->base_dir);
    state->exe_path = std::move(start->exe_path);
    state->config_path = std::move(start->config_path);
    state->control = std::move(start->control);
    app.manage(state);
    const Config& config = state->config;

    const auto origin = launcher_origin(config.launcher_url);
    if (!origin) return report_fatal_error(app, "Invalid launcher_url: " + origin.error().message());
    // The grant admits any https site; only pages of the launcher page's own origin, or of the
    // origin its first load was redirected to, may invoke commands, so that a site reached by
    // navigation or shown in a frame cannot start programs.
    app.limit_remote_pages_to(config.launcher_url, "main");

    const auto window = app.window("main", page_for(config.launcher_url))
                            .title(config.title)
                            .inner_size(config.window.width, config.window.height)
                            .smallest_fitted_size(smallest_window_width, smallest_window_height)
                            .resizable(config.window.resizable)
                            .visible(true)
                            .centred()
                            .build();
    if (!window) return report_fatal_error(app, "Failed to create window: " + window.error());
}

void report_fatal_error(const webshell::AppHandle& app, std::string_view text) {
    (void)app.emit("app:fatal-error", nlohmann::json(std::string(text)));
    app.diagnostic(webshell::DiagnosticLevel::Error, diagnostic_target, text);
    // Nothing listens yet and no window exists: tell the user directly, then stop.
    write_line(ConsoleStream::Stderr, text);
    app.show_error_dialog("Kestrelvane", text);
    end_process(startup_failure_code);
}

}  // namespace kestrelvane
