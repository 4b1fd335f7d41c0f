#include "webshell/detail/bridge.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "webshell/detail/requests.hpp"

namespace kestrelvane::webshell {
namespace {

// Runs in the bridge world of every frame. It passes each request of the page API on to the
// shell together with the frame's own URL and origin, and hands answers and events back to the
// page world as DOM events, which cross worlds; only texts travel.
constexpr std::string_view bridge_script = R"js((() => {
  const channel = window.webkit.messageHandlers.kestrelvane;
  const parse = JSON.parse, stringify = JSON.stringify;
  const hand = (type, detail) => window.dispatchEvent(new CustomEvent(type, { detail }));
  window.addEventListener('kestrelvane:request', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let id;
    try { id = parse(text).id; } catch (_) { return; }
    if (!Number.isSafeInteger(id)) return;
    const answer = (reply) => hand('kestrelvane:reply', '{"id":' + id + ',"reply":' + reply + '}');
    channel.postMessage(stringify({ request: text, url: location.href, origin: self.origin })).then(
      (reply) => answer(typeof reply === 'string' ? reply : stringify({ ok: false, error: 'no answer' })),
      (error) => answer(stringify({ ok: false, error: String((error && error.message) || error) })));
  });
  window.__kestrelvaneDeliver = (message) => hand('kestrelvane:event', message);
})();)js";

struct RawRequest {
    std::string key;
    std::string command;
    nlohmann::json arguments;
    std::string url;
    std::string origin;
};

// The request as the bridge script sent it, or nothing when it is not one.
std::optional<RawRequest> read_request(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return std::nullopt;
    gchar* raw = jsc_value_to_string(value);
    const auto outer = nlohmann::json::parse(raw, nullptr, false);
    g_free(raw);
    if (!outer.is_object() || !outer.contains("request") || !outer["request"].is_string())
        return std::nullopt;
    const auto inner = nlohmann::json::parse(outer["request"].get_ref<const std::string&>(), nullptr, false);
    if (!inner.is_object())
        return std::nullopt;
    RawRequest request;
    const auto text_of = [](const nlohmann::json& object, const char* name) {
        const auto found = object.find(name);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    request.key = text_of(inner, "key");
    request.command = text_of(inner, "cmd");
    request.url = text_of(outer, "url");
    request.origin = text_of(outer, "origin");
    const auto arguments = inner.find("args");
    request.arguments = arguments != inner.end() ? *arguments : nlohmann::json::object();
    return request;
}

gboolean on_request(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    auto& shell = *record.shell;
    auto request = read_request(value);
    if (!request || request->key != shell.invocation_key) {
        // Not from the page API of this run: no answer, nothing runs.
        std::fprintf(stderr, "kestrelvane: dropped a command request from window %s: %s\n", record.label.c_str(),
                     request ? "invocation key mismatch" : "malformed request");
        return FALSE;
    }
    auto pending = std::make_shared<PendingReply>(shell.shared_from_this(), request->command, reply,
                                                  jsc_value_get_context(value));
    Invocation invocation(std::move(request->command), std::move(request->arguments), record.label,
                          std::move(request->url), std::move(pending));
    serve_request(shell, record, request->origin, invocation);
    return TRUE;
}

}  // namespace

PendingReply::PendingReply(std::shared_ptr<ShellState> shell, std::string command, WebKitScriptMessageReply* reply,
                           JSCContext* context)
    : shell_(std::move(shell)),
      command_(std::move(command)),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
    if (!answered_.load())
        reject(fmt::format("Command {} ended without an answer", command_));
    shell_->main_thread.post([reply = reply_, context = context_] {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
}

void PendingReply::resolve(const nlohmann::json& value) {
    answer(json_text(nlohmann::json{{"ok", true}, {"value", value}}));
}

void PendingReply::resolve_json(std::string_view json_text) {
    answer(R"({"ok":true,"value":)" + std::string(json_text) + "}");
}

void PendingReply::reject(std::string_view error) {
    answer(json_text(nlohmann::json{{"ok", false}, {"error", std::string(error)}}));
}

void PendingReply::answer(std::string text) {
    if (answered_.exchange(true))
        return;
    shell_->main_thread.post([reply = reply_, context = context_, text = std::move(text)] {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    });
}

std::string make_invocation_key() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Without a secret key every frame could pass for the page API; refuse to go on.
            std::fprintf(stderr, "kestrelvane: the OS random source failed (errno %d)\n", errno);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string key;
    for (const unsigned char byte : bytes)
        key += fmt::format("{:02x}", byte);
    return key;
}

std::string wrap_page_script(std::string_view script, std::string_view key) {
    return fmt::format("(function (invokeKey) {{\n{}\n}})(\"{}\");", script, key);
}

WebKitUserContentManager* make_user_content(ShellState& shell, WindowRecord& record) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge(bridge_script);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    for (const auto& text : shell.page_scripts) {
        WebKitUserScript* page = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, page);
        webkit_user_script_unref(page);
    }
    g_signal_connect(content, "script-message-with-reply-received::kestrelvane", G_CALLBACK(on_request), &record);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler, bridge_world);
    return content;
}

void deliver_event(const WindowRecord& record, const std::string& message) {
    const std::string script =
        "window.__kestrelvaneDeliver && window.__kestrelvaneDeliver(" + json_text(nlohmann::json(message)) + ");";
    webkit_web_view_evaluate_javascript(record.webview, script.c_str(), static_cast<gssize>(script.size()), bridge_world,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kestrelvane::webshell
