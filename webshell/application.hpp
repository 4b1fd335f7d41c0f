#pragma once

// The shell's public surface: build an application from its context and facilities, run its
// event loop, and reach it from anywhere through an AppHandle. GTK and WebKit stay behind it.

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "webshell/context.hpp"
#include "webshell/diagnostics.hpp"
#include "webshell/logging.hpp"
#include "webshell/shell_open.hpp"

namespace kestrelvane::webshell {

struct ShellState;
class PendingReply;
class WindowBuilder;

// A failure to build the application.
struct ShellError {
    enum class Kind : std::uint8_t { Display, Logging, Window };
    Kind kind;
    std::string message;
};

// `Display("cannot open the display")`: the kind and the message, for start-up failure lines.
[[nodiscard]] std::string debug_text(const ShellError& error);

// One command that a page invoked and the shell admitted. Answer it exactly once, from any
// thread; later answers are ignored, and one dropped unanswered fails the page's call.
class Invocation {
public:
    Invocation(std::string command, nlohmann::json arguments, std::string window_label, std::string url,
               std::shared_ptr<PendingReply> reply);

    // The command key as the page sent it (a program's command: its bare name).
    [[nodiscard]] const std::string& command() const { return command_; }
    [[nodiscard]] const nlohmann::json& arguments() const { return arguments_; }
    [[nodiscard]] const std::string& window_label() const { return window_label_; }
    // The URL of the frame that sent the request.
    [[nodiscard]] const std::string& url() const { return url_; }

    // The page's promise resolves with the value.
    void resolve(const nlohmann::json& value) const;
    // The same, with a value the program has already written as JSON text, so that the page
    // sees its members in the program's order. The text must be valid JSON.
    void resolve_json(std::string json_text) const;
    // The page's promise rejects with the text.
    void reject(std::string_view error) const;

private:
    std::string command_;
    nlohmann::json arguments_;
    std::string window_label_;
    std::string url_;
    std::shared_ptr<PendingReply> reply_;
};

// A cheap, copyable reference to the running application, usable from any thread.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<ShellState> shell) : shell_(std::move(shell)) {}

    // Sends an event with a JSON payload to every listener of the event that a page registered
    // through the event module's listen command: every document that registered one, in any frame.
    // Error: an event name that is empty or holds other than letters, digits, "-", "/", ":", "_".
    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) const;
    // The same, with a payload already written as JSON text (members keep their order). The
    // text must be valid JSON.
    std::expected<void, std::string> emit_json(std::string_view event, std::string payload_json) const;
    // The same, to the listeners of the window with this label only.
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             const nlohmann::json& payload) const;

    // Ends the event loop, and with it the process, with this exit code. Returns at once.
    void exit(int code) const;

    // Registers `state` as the managed state of its type; false (and nothing changes) when
    // that type is registered already.
    template <typename T>
    bool manage(std::shared_ptr<T> state) const {
        return manage_erased(typeid(T), std::move(state));
    }
    // The managed state of type T, or null when none is registered.
    template <typename T>
    [[nodiscard]] std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    // Runs the task on the shared task pool and returns at once.
    void spawn(std::function<void()> task) const;

    // Runs the job on the shared task pool and waits for its result. On the main thread the
    // event loop does not turn meanwhile, but calls that other threads hand to the main thread
    // (windows, events, answers) are still carried out, so the job may use them. Called from a
    // pool thread, it runs the job in place.
    template <typename F>
    auto block_on(F&& job) const -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            block_on_erased([&job] { job(); });
        } else {
            std::optional<R> result;
            block_on_erased([&job, &result] { result.emplace(job()); });
            return std::move(*result);
        }
    }

    // Starts a window: label, page and the settings of WindowBuilder.
    [[nodiscard]] WindowBuilder window(std::string label, WindowPage page) const;

    // Until the program calls one of these two, no page may invoke any command, whatever the
    // grant admits.
    //
    // From now on, a command is admitted only when, besides its grant, the page that sent it has
    // the scheme, host and port of `url`, or of the address at which the first navigation of
    // window `window_label` settled after its redirects; set the limit before building that
    // window. Pages under hosts that the grant counts as local content are limited too, since
    // the shell serves no page of its own. A `url` that does not parse adds no origin.
    void limit_remote_pages_to(std::string_view url, std::string window_label) const;
    // From now on, the grant alone decides which pages may invoke a command.
    void admit_every_granted_page() const;

    // Shows a modal error dialog and returns once the user has dismissed it. From any thread;
    // the dialog itself runs on the main thread.
    void show_error_dialog(std::string_view title, std::string_view message) const;

    // Raises a diagnostic event; recorded only when a collector is installed.
    void diagnostic(DiagnosticLevel level, std::string_view target, std::string_view message) const;

    [[nodiscard]] const AppContext& context() const;

private:
    friend class WindowBuilder;

    bool manage_erased(std::type_index type, std::shared_ptr<void> state) const;
    std::shared_ptr<void> state_erased(std::type_index type) const;
    void block_on_erased(const std::function<void()>& job) const;

    std::shared_ptr<ShellState> shell_;
};

// Builds one window with one webview, both under the label. Build it on any thread.
class WindowBuilder {
public:
    WindowBuilder(AppHandle app, std::string label, WindowPage page);

    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(double width, double height);  // logical units
    // The window is fitted to the work area of its monitor, but never below this size.
    WindowBuilder& smallest_fitted_size(int width, int height);  // logical units
    WindowBuilder& resizable(bool resizable);
    WindowBuilder& visible(bool visible);
    WindowBuilder& centred();

    // Error: a label already in use, a page address that does not parse, or an application
    // page without a frontend address to resolve it against.
    std::expected<void, std::string> build();

private:
    AppHandle app_;
    WindowSettings settings_;
};

// The setup hook runs once on the main thread when the application is ready, before any window
// the program creates. An error ends the application with exit code 1.
using SetupHook = std::function<std::expected<void, std::string>(AppHandle app)>;

// The handler of every admitted command that the shell does not serve itself. It runs on the
// main thread and must not block: it returns false to decline (the shell then refuses with
// "Command <name> not found"), or takes the invocation and answers it, usually from a task
// that it spawns on the pool.
using CommandHandler = std::function<bool(const AppHandle& app, Invocation& invocation)>;

class Application {
public:
    [[nodiscard]] AppHandle handle() const { return AppHandle(shell_); }

    // Runs the event loop on the main thread (the thread that built the application) until
    // the application exits, then ends the process with the exit code. SIGTERM, SIGINT and
    // SIGHUP (each unless it was ignored when the process started) end it the same way, and then
    // by that signal. Tasks still running on the pool are not waited for.
    [[noreturn]] void run();

private:
    friend class ApplicationBuilder;
    explicit Application(std::shared_ptr<ShellState> shell) : shell_(std::move(shell)) {}

    std::shared_ptr<ShellState> shell_;
};

class ApplicationBuilder {
public:
    ApplicationBuilder& shell_open(ShellOpenSettings settings = {});
    ApplicationBuilder& logging(LoggingSettings settings = {});
    ApplicationBuilder& setup(SetupHook hook);
    ApplicationBuilder& command_handler(CommandHandler handler);
    ApplicationBuilder& diagnostic_collector(DiagnosticCollector collector);

    // Opens the display and the facilities, taking over the builder's settings. Call it on the
    // thread that will run the loop.
    [[nodiscard]] std::expected<Application, ShellError> build(AppContext context);

private:
    std::optional<ShellOpenSettings> shell_open_;
    std::optional<LoggingSettings> logging_;
    SetupHook setup_;
    CommandHandler command_handler_;
    DiagnosticCollector diagnostic_collector_;
};

}  // namespace kestrelvane::webshell
