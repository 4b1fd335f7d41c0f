#pragma once

// The application's inner state. Only the shell's own sources include this header: it carries
// GTK and WebKit types.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <asio/thread_pool.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webshell/access/url_parts.hpp"
#include "webshell/application.hpp"
#include "webshell/detail/frame_extension_folder.hpp"
#include "webshell/detail/main_thread.hpp"

namespace spdlog {
class logger;
}

namespace kestrelvane::webshell {

// A handler that a document registered through the event module's listen command. The
// document is named by the token that the shell's web process extension gave it, which its page
// cannot see.
struct PageListener {
    std::uint64_t id = 0;
    std::string event;
    std::string document;
    std::uint64_t generation = 0;  // top-level documents committed when it was registered
};

// One window and the webview it holds; both carry the label. Main thread only.
struct WindowRecord {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    ShellState* shell = nullptr;
    // Events go to these only, and only the document that registered one can hear it. A
    // document's listeners go when the document goes.
    std::vector<PageListener> listeners;
    std::uint64_t documents_committed = 0;
    // The documents whose dropped requests (a wrong invocation key) standard error reported.
    std::set<std::string> documents_with_dropped_requests;
    // The address the window opened on, loaded afresh when the page's web process ends.
    std::string page_address;
    // When it was loaded so lately; a page that keeps ending its web process gives way to a message.
    std::vector<std::chrono::steady_clock::time_point> fresh_loads;
    bool page_given_up = false;
};

// The origins (scheme, host, port) whose pages may invoke commands: the program's page address
// and the one at which the first navigation of the window showing it settled after redirects.
struct RemoteLimit {
    std::optional<UrlParts> page;  // empty: the address did not parse
    std::string window_label;
    bool first_navigation_over = false;
    std::optional<UrlParts> settled;
};

struct ShellState : std::enable_shared_from_this<ShellState> {
    explicit ShellState(AppContext context_in);
    ~ShellState();

    AppContext context;
    LocalContentRules local_rules;
    // Random per run, known only to the injected page script; requests must carry it.
    std::string invocation_key;
    // The global page scripts, each wrapped to receive the invocation key.
    std::vector<std::string> page_scripts;

    MainThread main_thread;
    asio::thread_pool pool;

    GMainLoop* loop = nullptr;
    bool quitting = false;  // main thread only
    int exit_code = 0;

    // Main thread only.
    std::map<std::string, std::unique_ptr<WindowRecord>> windows;

    std::mutex states_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

    SetupHook setup;
    CommandHandler command_handler;
    DiagnosticCollector diagnostic_collector;
    std::optional<ShellOpenSettings> shell_open;
    std::shared_ptr<spdlog::logger> logger;  // null without the logging facility
    // Where the web processes find the shell's extension; removed before the process ends.
    std::optional<FrameExtensionFolder> frame_extension;

    std::atomic<std::uint64_t> next_listener_id{1};

    // Which pages besides the grant's rule may invoke commands. Until the program chooses, none
    // may: a program that forgets to choose does not give every page of a broad grant its
    // commands.
    std::mutex remote_limit_mutex;
    std::optional<RemoteLimit> remote_limit;
    bool every_granted_page_admitted = false;  // chosen instead of a limit

    [[nodiscard]] AppHandle handle() { return AppHandle(shared_from_this()); }
    // Main thread: ends the loop with the code; later requests change nothing.
    void quit(int code);
};

}  // namespace kestrelvane::webshell
