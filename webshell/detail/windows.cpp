#include "webshell/detail/windows.hpp"

#include <chrono>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "webshell/detail/bridge.hpp"
#include "webshell/detail/page_address.hpp"
#include "webshell/detail/window_extent.hpp"

namespace kestrelvane::webshell {
namespace {

struct ClosedWindow {
    ShellState* shell;
    std::string label;
};

gboolean forget_window(gpointer data) {
    std::unique_ptr<ClosedWindow> closed(static_cast<ClosedWindow*>(data));
    closed->shell->windows.erase(closed->label);
    if (closed->shell->windows.empty()) closed->shell->quit(0);
    return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    // No more requests for a page that is going away.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(record->webview), record);
    g_signal_handlers_disconnect_by_data(record->webview, record);
    // The record is this handler's data: forget it once the handler has returned.
    g_idle_add(forget_window, new ClosedWindow{record->shell, record->label});
}

// The origin of the limited window's first page, once its navigation has settled (after its
// redirects) or failed; nothing later counts.
void settle_first_navigation(ShellState& shell, const std::string& label, const char* uri) {
    std::lock_guard lock(shell.remote_limit_mutex);
    if (!shell.remote_limit || shell.remote_limit->window_label != label || shell.remote_limit->first_navigation_over)
        return;
    shell.remote_limit->first_navigation_over = true;
    if (uri) shell.remote_limit->settled = parse_url_parts(uri);
}

// The page's response waits for this decision, so its address is known before any script of
// the document can send a request.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    auto* record = static_cast<WindowRecord*>(data);
    settle_first_navigation(*record->shell, record->label,
                            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
    return FALSE;
}

// A failed first navigation settles nowhere; the error page that follows is no launcher page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    settle_first_navigation(*record->shell, record->label, nullptr);
    return FALSE;
}

// Drops the listeners for which `gone` holds, and tells a diagnostic collector how many each
// document had.
template <typename Gone>
void drop_listeners(WindowRecord& record, const Gone& gone) {
    std::map<std::string, std::size_t> dropped;
    std::erase_if(record.listeners, [&](const PageListener& listener) {
        if (!gone(listener)) return false;
        ++dropped[listener.document];
        return true;
    });
    if (!record.shell->diagnostic_collector) return;
    for (const auto& [document, count] : dropped)
        record.shell->diagnostic_collector(
            DiagnosticEvent{DiagnosticLevel::Trace, "webshell::events",
                            fmt::format("window {}: dropped the {} {} of a document that is gone", record.label, count,
                                        count == 1 ? "listener" : "listeners")});
}

// A new top-level document replaces every frame of the old one, so their listeners can hear
// nothing more. The extension tells of each document that goes; this covers the documents of a
// web process that the page has left for another. A request of the new document may be seen
// before this signal, so only the listeners registered before the previous commit go now; the
// rest go at the next one.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* record = static_cast<WindowRecord*>(data);
    const std::uint64_t committed = ++record->documents_committed;
    drop_listeners(*record, [committed](const PageListener& listener) { return listener.generation + 1 < committed; });
}

// The shell's web process extension tells of each document that has gone: its frame was removed
// or another document took its place.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), document_gone_message_name) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    const std::string document = g_variant_get_string(parameters, nullptr);
    drop_listeners(*static_cast<WindowRecord*>(data),
                   [&document](const PageListener& listener) { return listener.document == document; });
    return TRUE;
}

// A page that ends its web process as soon as it loads must not load without end: it is loaded
// afresh this often within the period, then a message takes its place.
constexpr std::size_t fresh_loads_allowed = 3;
constexpr auto fresh_load_period = std::chrono::minutes(2);

// Loaded without a base address: a document of no origin, which may invoke nothing.
constexpr const char* page_gone_html = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>The page stopped working</title>
<style>body { margin: 2em; font: 15px sans-serif; color: #222; background: #fff; }</style></head>
<body><h1>The page stopped working</h1>
<p>It ended unexpectedly several times in a row, so it is not loaded again.</p>
<p>Close this window and start the program again.</p></body></html>)html";

std::string_view ending_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended";
    }
    return "it ended";
}

// Whether the page may be loaded afresh now; counts the load when it may.
bool may_load_afresh(WindowRecord& record, std::chrono::steady_clock::time_point now) {
    std::erase_if(record.fresh_loads, [now](auto at) { return now - at >= fresh_load_period; });
    if (record.fresh_loads.size() >= fresh_loads_allowed) return false;
    record.fresh_loads.push_back(now);
    return true;
}

// On standard error, where the program's user sees it without a collector, and to the collector.
void report_page_fate(const WindowRecord& record, DiagnosticLevel level, const std::string& text) {
    std::fprintf(stderr, "kestrelvane: %s\n", text.c_str());
    record.shell->handle().diagnostic(level, "webshell::windows", text);
}

// Every document of the page went with its web process. The page comes back loaded afresh, so
// that it registers its listeners anew in a new web process; once it has ended too often, the
// window shows why it stays empty, and shows it again whenever the message's own web process
// ends (the message runs no script, so it cannot end it itself).
void on_web_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    drop_listeners(record, [](const PageListener&) { return true; });
    if (record.page_given_up) {
        report_page_fate(record, DiagnosticLevel::Warn,
                         fmt::format("window {}: the message's web process ended ({}); showing the message again",
                                     record.label, ending_text(reason)));
        webkit_web_view_load_html(webview, page_gone_html, nullptr);
        return;
    }
    if (may_load_afresh(record, std::chrono::steady_clock::now())) {
        report_page_fate(record, DiagnosticLevel::Warn,
                         fmt::format("window {}: the page's web process ended ({}); loading {} afresh", record.label,
                                     ending_text(reason), record.page_address));
        webkit_web_view_load_uri(webview, record.page_address.c_str());
        return;
    }
    record.page_given_up = true;
    report_page_fate(record, DiagnosticLevel::Error,
                     fmt::format("window {}: the page's web process ended {} times within {} minutes; showing a "
                                 "message in place of the page",
                                 record.label, record.fresh_loads.size() + 1, fresh_load_period.count()));
    webkit_web_view_load_html(webview, page_gone_html, nullptr);
}

// The work area (the monitor less panels and docks) of the monitor a new window opens on: the
// one under the pointer, where the toolkit centres a window, else the primary one, else the
// first. None without a monitor.
std::optional<GdkRectangle> opening_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || gdk_display_get_n_monitors(display) == 0) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            GdkScreen* screen = nullptr;
            gdk_device_get_position(pointer, &screen, &x, &y);
            if (screen == gdk_display_get_default_screen(display))
                monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

GdkPixbuf* icon_pixbuf(const IconImage& icon) {
    const auto bytes = icon.bytes();
    if (icon.width == 0 || icon.height == 0 || bytes.size() != std::size_t{icon.width} * icon.height * 4)
        return nullptr;
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(data);
    return pixbuf;
}

GdkWindowState window_state(const WindowRecord& record) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record.window));
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

nlohmann::json physical_size(int width, int height, int scale) {
    return {{"width", width * scale}, {"height", height * scale}};
}

nlohmann::json physical_position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

}  // namespace

std::expected<void, std::string> create_window(ShellState& shell, const WindowSettings& settings) {
    if (settings.label.empty()) return std::unexpected("a window label must not be empty");
    if (shell.windows.contains(settings.label))
        return std::unexpected(fmt::format("a window with the label {} already exists", settings.label));
    const auto address = page_address(settings.page, shell.context.shell_config.build.development_url);
    if (!address) return std::unexpected(address.error());
    // Every web process of the application loads the extension that reaches each of its frames.
    // Written with the first window, before its web process starts, so that a start that fails
    // earlier leaves nothing behind.
    if (!shell.frame_extension) {
        auto extension = FrameExtensionFolder::write();
        if (!extension) return std::unexpected("cannot write the web process extension: " + extension.error());
        webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), extension->path().c_str());
        shell.frame_extension.emplace(*std::move(extension));
    }

    auto record = std::make_unique<WindowRecord>();
    record->label = settings.label;
    record->shell = &shell;
    record->page_address = *address;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    record->window = GTK_WINDOW(window);
    gtk_window_set_title(record->window, settings.title.c_str());
    int width = window_extent(settings.width);
    int height = window_extent(settings.height);
    // A window larger than its screen never comes up: its surfaces alone would take the X
    // server gigabytes.
    if (const auto area = opening_work_area()) {
        width = fitted_extent(width, area->width, settings.smallest_fitted_width);
        height = fitted_extent(height, area->height, settings.smallest_fitted_height);
    }
    gtk_window_set_default_size(record->window, width, height);
    gtk_window_set_resizable(record->window, settings.resizable ? TRUE : FALSE);
    if (settings.centred) gtk_window_set_position(record->window, GTK_WIN_POS_CENTER);
    if (const auto& icon = shell.context.default_window_icon) {
        if (GdkPixbuf* pixbuf = icon_pixbuf(*icon)) {
            gtk_window_set_icon(record->window, pixbuf);
            g_object_unref(pixbuf);
        }
    }

    WebKitUserContentManager* content = make_user_content(shell, *record);
    GtkWidget* webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    record->webview = WEBKIT_WEB_VIEW(webview);
    // A page restored from the back-forward cache would come back with the document that it had,
    // whose listeners went as the window moved on; without the cache the page loads afresh and
    // registers its listeners anew.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(record->webview), FALSE);
    // A window that cannot be resized takes its size from its content.
    if (!settings.resizable) gtk_widget_set_size_request(webview, width, height);
    gtk_container_add(GTK_CONTAINER(window), webview);

    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), record.get());
    g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), record.get());
    g_signal_connect(webview, "load-failed", G_CALLBACK(on_load_failed), record.get());
    g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), record.get());
    g_signal_connect(webview, "user-message-received", G_CALLBACK(on_user_message), record.get());
    g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), record.get());
    webkit_web_view_load_uri(record->webview, address->c_str());
    gtk_widget_show(webview);
    if (settings.visible) gtk_widget_show(window);
    shell.windows.emplace(settings.label, std::move(record));
    return {};
}

std::optional<nlohmann::json> window_fact(const WindowRecord& record, std::string_view command) {
    GtkWindow* window = record.window;
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const int scale = gtk_widget_get_scale_factor(widget);
    const GdkWindowState state = window_state(record);
    const auto flag = [&](GdkWindowState bit) { return (state & bit) != 0; };

    if (command == "title") {
        const char* title = gtk_window_get_title(window);
        return std::string(title ? title : "");
    }
    if (command == "scale_factor") return static_cast<double>(scale);
    if (command == "inner_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        return physical_size(width, height, scale);
    }
    if (command == "outer_size") {
        GdkRectangle frame{};
        if (gdk) gdk_window_get_frame_extents(gdk, &frame);
        return physical_size(frame.width, frame.height, scale);
    }
    if (command == "inner_position") {
        int x = 0, y = 0;
        if (gdk) gdk_window_get_origin(gdk, &x, &y);
        return physical_position(x, y, scale);
    }
    if (command == "outer_position") {
        GdkRectangle frame{};
        if (gdk) gdk_window_get_frame_extents(gdk, &frame);
        return physical_position(frame.x, frame.y, scale);
    }
    if (command == "is_fullscreen") return flag(GDK_WINDOW_STATE_FULLSCREEN);
    if (command == "is_minimized") return flag(GDK_WINDOW_STATE_ICONIFIED);
    if (command == "is_maximized") return flag(GDK_WINDOW_STATE_MAXIMIZED);
    if (command == "is_always_on_top") return flag(GDK_WINDOW_STATE_ABOVE);
    if (command == "is_focused") return gtk_window_is_active(window) != FALSE;
    if (command == "is_decorated") return gtk_window_get_decorated(window) != FALSE;
    // GTK can maximise only a window that can be resized.
    if (command == "is_resizable" || command == "is_maximizable") return gtk_window_get_resizable(window) != FALSE;
    // GTK has no switch against iconifying a window.
    if (command == "is_minimizable") return true;
    if (command == "is_closable") return gtk_window_get_deletable(window) != FALSE;
    if (command == "is_visible") return gtk_widget_get_visible(widget) != FALSE;
    if (command == "is_enabled") return gtk_widget_get_sensitive(widget) != FALSE;
    return std::nullopt;
}

std::optional<nlohmann::json> webview_fact(const WindowRecord& record, std::string_view command) {
    GtkWidget* webview = GTK_WIDGET(record.webview);
    const int scale = gtk_widget_get_scale_factor(webview);
    GtkAllocation allocation{};
    gtk_widget_get_allocation(webview, &allocation);
    if (command == "webview_size") return physical_size(allocation.width, allocation.height, scale);
    if (command == "webview_position") return physical_position(allocation.x, allocation.y, scale);
    return std::nullopt;
}

}  // namespace kestrelvane::webshell
