/*
 * Turns the builder's settings into a running shell. ApplicationBuilder::build opens the display,
 * makes the optional logger and moves the context and hooks into one shared ShellState.
 * Application::run opens the configured windows, watches ending signals, queues the setup hook for
 * the loop's first idle turn, runs the GLib main loop until quit, then ends the process with
 * _exit. AppHandle holds a shared_ptr to that state: it hands window and event work to the main
 * thread and runs jobs on an asio pool. In run and in the signal handler, the process ends only
 * after finish has run.
 */
#include "webshell/application.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <asio/post.hpp>
#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "webshell/detail/bridge.hpp"
#include "webshell/detail/shell_state.hpp"
#include "webshell/detail/windows.hpp"

namespace kestrelvane::webshell {
namespace {

// hardware_concurrency returns 0 when it cannot tell, so the pool never has fewer than four
// threads: 2 hardware threads give 4, 16 give 16.
std::size_t pool_size() { return std::max(4u, std::thread::hardware_concurrency()); }

// With both sinks switched off the logger has no sinks and drops every message. The error cases
// are a log folder that cannot be created and a file sink that throws.
std::expected<std::shared_ptr<spdlog::logger>, ShellError> make_logger(const LoggingSettings& settings,
                                                                       const ShellConfig& config) {
    std::vector<spdlog::sink_ptr> sinks;
    if (settings.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (settings.to_log_folder) {
        const auto folder = log_folder(config.identifier);
        std::error_code error;
        // The error_code overload reports failure instead of throwing, and an existing folder is
        // not a failure.
        std::filesystem::create_directories(folder, error);
        if (error)
            return std::unexpected(
                ShellError{ShellError::Kind::Logging,
                           fmt::format("cannot create the log folder {}: {}", folder.string(), error.message())});
        const auto file = folder / (config.product_name + ".log");
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string()));
        } catch (const spdlog::spdlog_ex& failure) {
            return std::unexpected(ShellError{ShellError::Kind::Logging, failure.what()});
        }
    }
    // Not registered with spdlog's global registry: the logger belongs to this application.
    auto logger = std::make_shared<spdlog::logger>("webview", sinks.begin(), sinks.end());
    logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
    // The settings' level is cast straight to spdlog's enumeration, so its numeric values are
    // taken as spdlog level numbers.
    logger->set_level(static_cast<spdlog::level::level_enum>(settings.level));
    // Every message is at least trace, so each line is flushed as it is written and survives the
    // _exit that ends the process.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

std::string_view kind_name(ShellError::Kind kind) {
    switch (kind) {
        case ShellError::Kind::Display: return "Display";
        case ShellError::Kind::Logging: return "Logging";
        case ShellError::Kind::Window: return "Window";
    }
    // Reached only for a value outside the three enumerators, such as one produced by a cast.
    return "Unknown";
}

// What every end of the process does first: nothing buffered is lost, and the folder of the web
// process extension goes.
void finish(ShellState& shell) {
    // The logger is null when the builder was given no logging settings.
    if (shell.logger) shell.logger->flush();
    // Flushes every C stdio output stream, which _exit would otherwise discard.
    std::fflush(nullptr);
    shell.frame_extension.reset();
}

// Payload of one GLib signal source: one is allocated per watched signal and deleted by the
// destroy callback given when the source is added.
struct EndingSignal {
    ShellState* shell;
    int number;
};

// A signal that asks the process to end (a kill, a terminal's interrupt or hang-up) ends it as a
// normal exit does, wherever the main loop turns (a modal dialog's loop too), and then by the
// signal itself, so that whoever waits for the process sees it ended by that signal.
gboolean on_ending_signal(gpointer data) {
    const auto& ending = *static_cast<const EndingSignal*>(data);
    finish(*ending.shell);
    // Replaces the handler GLib installed, so that the raise below runs the default action and
    // ends the process.
    std::signal(ending.number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, ending.number);
    // The signal is unblocked for this thread in case the mask holds it, so that raise delivers it
    // at once instead of leaving it pending.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(ending.number);
    _exit(128 + ending.number);  // not reached: the signal's default action ends the process
}

// A signal that was ignored when the process started (the hang-up under nohup) stays ignored.
void watch_ending_signals(ShellState& shell) {
    for (const int number : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction current {};
        // If the query fails, the signal is watched anyway.
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        // High priority lets the signal be handled ahead of sources at default priority.
        g_unix_signal_add_full(G_PRIORITY_HIGH, number, on_ending_signal, new EndingSignal{&shell, number},
                               [](gpointer data) { delete static_cast<EndingSignal*>(data); });
    }
}

}  // namespace

ShellState::ShellState(AppContext context_in)
    : context(std::move(context_in)),
      local_rules(local_content_rules(context)),
      invocation_key(make_invocation_key()),
      pool(pool_size()) {
    // Page scripts are wrapped with the invocation key only when the global page API is on and the
    // context supplies scripts; otherwise page_scripts stays empty.
    if (context.shell_config.app.with_global_page_api && context.global_page_scripts)
        for (const auto script : *context.global_page_scripts)
            page_scripts.push_back(wrap_page_script(script, invocation_key));
}

ShellState::~ShellState() {
    // The loop is null until build assigns it.
    if (loop) g_main_loop_unref(loop);
}

void ShellState::quit(int code) {
    // The first request decides the code; one made before the loop runs is kept for it.
    if (quitting) return;
    quitting = true;
    exit_code = code;
    // For example, exit(3) followed by exit(0) ends the process with 3.
    g_main_loop_quit(loop);
}

// Quotes and backslashes in the message get a backslash: a Window error with message a "b" gives
// Window("a \"b\"").
std::string debug_text(const ShellError& error) {
    std::string quoted;
    for (const char c : error.message) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return fmt::format("{}(\"{}\")", kind_name(error.kind), quoted);
}

Invocation::Invocation(std::string command, nlohmann::json arguments, std::string window_label, std::string url,
                       std::shared_ptr<PendingReply> reply)
    : command_(std::move(command)),
      arguments_(std::move(arguments)),
      window_label_(std::move(window_label)),
      url_(std::move(url)),
      reply_(std::move(reply)) {}

void Invocation::resolve(const nlohmann::json& value) const {
    // With no pending reply, resolve, resolve_json and reject do nothing.
    if (reply_) reply_->resolve(value);
}

void Invocation::resolve_json(std::string json_text) const {
    if (reply_) reply_->resolve_json(json_text);
}

void Invocation::reject(std::string_view error) const {
    if (reply_) reply_->reject(error);
}

std::expected<void, std::string> AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    // The payload is serialised once on the caller's thread and then follows the JSON-text path.
    return emit_json(event, json_text(payload));
}

std::expected<void, std::string> AppHandle::emit_json(std::string_view event, std::string payload_json) const {
    // The name is checked on the caller's thread, so a bad name is reported at once; delivery
    // happens later on the main thread, where the windows map is read.
    if (!valid_event_name(event)) return std::unexpected(fmt::format("invalid event name {}", event));
    shell_->main_thread.post(
        [shell = shell_, event = std::string(event), message = event_message_text(event, payload_json)] {
            for (const auto& [label, record] : shell->windows) deliver_event(*record, event, message);
        });
    return {};
}

std::expected<void, std::string> AppHandle::emit_to(std::string_view label, std::string_view event,
                                                    const nlohmann::json& payload) const {
    if (!valid_event_name(event)) return std::unexpected(fmt::format("invalid event name {}", event));
    shell_->main_thread.post([shell = shell_, label = std::string(label), event = std::string(event),
                              message = event_message(event, payload)] {
        // A label with no window delivers nothing, yet the call has already returned success.
        if (const auto found = shell->windows.find(label); found != shell->windows.end())
            deliver_event(*found->second, event, message);
    });
    return {};
}

void AppHandle::exit(int code) const {
    // Posted rather than called, so quit runs on the main thread; this returns before the loop
    // stops.
    shell_->main_thread.post([shell = shell_, code] { shell->quit(code); });
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> state) const {
    std::lock_guard lock(shell_->states_mutex);
    // try_emplace leaves an existing entry untouched and reports false for a type already
    // registered.
    return shell_->states.try_emplace(type, std::move(state)).second;
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
    std::lock_guard lock(shell_->states_mutex);
    const auto found = shell_->states.find(type);
    return found == shell_->states.end() ? nullptr : found->second;
}

void AppHandle::spawn(std::function<void()> task) const { asio::post(shell_->pool, std::move(task)); }

void AppHandle::block_on_erased(const std::function<void()>& job) const {
    // A pool thread that waited for a task queued on the same pool could wait forever once every
    // pool thread did so; running the job in place avoids that.
    if (shell_->pool.get_executor().running_in_this_thread()) {
        job();
        return;
    }
    // The task holds what it touches once the job is done: the waiter may return, and this handle
    // and its frame go, as soon as it sees the job done.
    struct Outcome {
        std::atomic<bool> done{false};
        std::exception_ptr failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    // The job is captured by reference, which holds because the caller does not return until done
    // is set.
    asio::post(shell_->pool, [&job, outcome, shell = shell_] {
        try {
            job();
        } catch (...) {
            // The exception is kept and rethrown on the waiting thread below.
            outcome->failure = std::current_exception();
        }
        outcome->done.store(true);
        // Wakes a thread blocked in wait on the atomic; the next line wakes the main thread if it
        // is the one waiting.
        outcome->done.notify_all();
        shell->main_thread.notify();
    });
    if (shell_->main_thread.is_current()) {
        // While waiting, the main thread keeps carrying out calls handed to it, so a job that
        // builds a window or answers a page through the main thread does not deadlock.
        shell_->main_thread.wait_serving([&] { return outcome->done.load(); });
    } else {
        outcome->done.wait(false);
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
}

WindowBuilder AppHandle::window(std::string label, WindowPage page) const {
    return WindowBuilder(*this, std::move(label), std::move(page));
}

void AppHandle::limit_remote_pages_to(std::string_view url, std::string window_label) const {
    std::lock_guard lock(shell_->remote_limit_mutex);
    // Replaces any earlier limit and clears the admit-everything flag, all under the same mutex
    // that admit_every_granted_page takes.
    shell_->remote_limit = RemoteLimit{parse_url_parts(url), std::move(window_label), false, std::nullopt};
    shell_->every_granted_page_admitted = false;
}

void AppHandle::admit_every_granted_page() const {
    std::lock_guard lock(shell_->remote_limit_mutex);
    shell_->remote_limit.reset();
    shell_->every_granted_page_admitted = true;
}

void AppHandle::show_error_dialog(std::string_view title, std::string_view message) const {
    // The strings are copied into the closure because the views may not outlive the call; call
    // waits until gtk_dialog_run returns, which happens when the user closes the dialog.
    shell_->main_thread.call([title = std::string(title), message = std::string(message)] {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                                   "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    });
}

void AppHandle::diagnostic(DiagnosticLevel level, std::string_view target, std::string_view message) const {
    // With no collector installed the event is dropped.
    if (shell_->diagnostic_collector)
        shell_->diagnostic_collector(DiagnosticEvent{level, std::string(target), std::string(message)});
}

const AppContext& AppHandle::context() const { return shell_->context; }

WindowBuilder::WindowBuilder(AppHandle app, std::string label, WindowPage page) : app_(std::move(app)) {
    settings_.label = std::move(label);
    settings_.page = std::move(page);
}

WindowBuilder& WindowBuilder::title(std::string title) {
    settings_.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    settings_.width = width;
    settings_.height = height;
    return *this;
}

WindowBuilder& WindowBuilder::smallest_fitted_size(int width, int height) {
    settings_.smallest_fitted_width = width;
    settings_.smallest_fitted_height = height;
    return *this;
}

WindowBuilder& WindowBuilder::resizable(bool resizable) {
    settings_.resizable = resizable;
    return *this;
}

WindowBuilder& WindowBuilder::visible(bool visible) {
    settings_.visible = visible;
    return *this;
}

WindowBuilder& WindowBuilder::centred() {
    settings_.centred = true;
    return *this;
}

std::expected<void, std::string> WindowBuilder::build() {
    ShellState& shell = *app_.shell_;
    // Capturing this and shell by reference is fine because call waits for create_window's result.
    return shell.main_thread.call([&shell, this] { return create_window(shell, settings_); });
}

ApplicationBuilder& ApplicationBuilder::shell_open(ShellOpenSettings settings) {
    // A builder that never calls shell_open or logging leaves the optional empty, which build
    // treats as that facility switched off.
    shell_open_ = settings;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::logging(LoggingSettings settings) {
    logging_ = settings;
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::diagnostic_collector(DiagnosticCollector collector) {
    diagnostic_collector_ = std::move(collector);
    return *this;
}

std::expected<Application, ShellError> ApplicationBuilder::build(AppContext context) {
    // The display is opened first, and the logger second, so a logging failure returns before any
    // ShellState exists.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(ShellError{ShellError::Kind::Display, "cannot open the display"});
    std::shared_ptr<spdlog::logger> logger;
    if (logging_) {
        auto made = make_logger(*logging_, context.shell_config);
        if (!made) return std::unexpected(made.error());
        logger = *std::move(made);
    }
    auto shell = std::make_shared<ShellState>(std::move(context));
    shell->loop = g_main_loop_new(nullptr, FALSE);
    shell->logger = std::move(logger);
    shell->shell_open = shell_open_;
    shell->setup = std::move(setup_);
    shell->command_handler = std::move(command_handler_);
    shell->diagnostic_collector = std::move(diagnostic_collector_);
    // The asset provider is set up once, before run opens any window.
    if (shell->context.assets) shell->context.assets->setup();
    return Application(std::move(shell));
}

void Application::run() {
    ShellState& shell = *shell_;
    watch_ending_signals(shell);
    for (const auto& settings : shell.context.shell_config.app.windows) {
        // A window from the configuration that cannot be created ends the process with code 1
        // before the loop ever runs.
        if (auto created = create_window(shell, settings); !created) {
            std::fprintf(stderr, "kestrelvane: cannot open window %s: %s\n", settings.label.c_str(),
                         created.error().c_str());
            finish(shell);
            _exit(1);
        }
    }
    // The setup hook runs once the loop turns, so that it sees a running application.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto& state = *static_cast<ShellState*>(data);
            if (!state.setup) return G_SOURCE_REMOVE;
            if (auto done = state.setup(state.handle()); !done) {
                std::fprintf(stderr, "kestrelvane: setup failed: %s\n", done.error().c_str());
                // A failed setup asks the loop to stop with exit code 1.
                state.quit(1);
            }
            return G_SOURCE_REMOVE;
        },
        &shell);
    // A quit requested before this point has already set quitting, and the loop is then never
    // started.
    if (!shell.quitting) g_main_loop_run(shell.loop);
    // Ends the process without waiting for pool tasks: a patch run in progress is neither
    // awaited nor cancelled.
    finish(shell);
    _exit(shell.exit_code);
}

}  // namespace kestrelvane::webshell
