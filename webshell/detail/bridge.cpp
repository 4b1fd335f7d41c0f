#include "webshell/detail/bridge.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "webshell/access/access_authority.hpp"
#include "webshell/detail/request_bounds.hpp"
#include "webshell/detail/request_text.hpp"
#include "webshell/detail/requests.hpp"

namespace kestrelvane::webshell {
namespace {

// Runs in the bridge world of every frame, as a function of the request bounds. It passes each
// request of the page API on to the shell together with the frame's own URL and origin, the
// origins of the documents above it and the token that the shell's web process extension gave
// this document, and hands answers and events back to the page world as DOM events, which cross
// worlds; only texts travel. The extension hands this document the events for the listeners
// that it registered, and the token tells these apart once more.
//
// A request travels in two messages: first without its arguments, which the shell answers with
// `true` once it has admitted the call (or with the call's refusal), then with them. So the
// arguments of a call that the shell refuses never leave the page. At most `bounds.asking`
// messages of one document await the shell's first word at a time; the rest wait here, in the
// document's own process, so that no document can queue more than that ahead of the others.
//
// The frame's `window` leads to whichever document the frame holds now, so what arrives for this
// document once another has taken the frame (whose calls are numbered afresh) is dropped: an
// answer, an event, and the arguments and further requests still to send. document.open()
// keeps the document, and with it the calls in flight.
constexpr std::string_view bridge_script = R"js((bounds) => {
  const channel = window.webkit.messageHandlers.kestrelvane;
  const parse = JSON.parse, stringify = JSON.stringify;
  const token = typeof __kestrelvaneDocument === 'string' ? __kestrelvaneDocument : '';
  const home = document;
  const current = () => !!window && window.document === home;
  const hand = (type, detail) => { if (current()) window.dispatchEvent(new CustomEvent(type, { detail })); };
  const text = (value) => (typeof value === 'string' ? value : '');
  const failure = (error) => stringify({ ok: false, error: String((error && error.message) || error) });
  const answerText = (reply) => (typeof reply === 'string' ? reply : stringify({ ok: false, error: 'no answer' }));
  // The origins of every document above this one, the top-level one last, which a frame of
  // another origin cannot read from those windows themselves; "null" when the engine does not tell.
  const ancestors = () => {
    if (window === window.top) return [];
    const above = location.ancestorOrigins;
    return above && above.length ? Array.from(above) : ['null'];
  };
  // The first messages of requests, in the order sent, from `head` on; `asking` of them are with the shell.
  const waiting = [];
  let head = 0, asking = 0;
  const pass = () => {
    while (asking < bounds.asking && head < waiting.length && current()) {
      const { message, then } = waiting[head];
      waiting[head++] = undefined;
      if (head === waiting.length) waiting.length = head = 0;
      ++asking;
      const heard = (reply) => { --asking; pass(); then(reply); };
      channel.postMessage(message).then(heard, (error) => heard(failure(error)));
    }
  };
  const ask = (message, then) => { waiting.push({ message, then }); pass(); };
  window.addEventListener('kestrelvane:request', (event) => {
    // Longer texts than the page API sends are dropped before they are read.
    const detail = event.detail;
    if (typeof detail !== 'string' || detail.length > bounds.request) return;
    let request;
    try { request = parse(detail); } catch (_) { return; }
    if (!request || !Number.isSafeInteger(request.id)) return;
    const key = text(request.key), cmd = text(request.cmd), args = text(request.args);
    const id = request.id;
    const answer = (reply) => hand('kestrelvane:reply', '{"id":' + id + ',"reply":' + reply + '}');
    // A key of another length is no invocation key: the shell drops the request and reports the
    // drop, for which it needs nothing more. The page API refuses longer texts itself.
    if (key.length !== bounds.key) return ask({ key: '', document: token }, (reply) => answer(answerText(reply)));
    if (cmd.length > bounds.command || args.length > bounds.arguments) return;
    // The frame's address and the origins are the page's to make long as well (a fragment of
    // megabytes): bounded in the same way.
    const url = location.href, origin = self.origin, above = ancestors();
    if (url.length > bounds.address || origin.length > bounds.origin) return;
    if (above.some((ancestor) => ancestor.length > bounds.origin)) return;
    const ancestorsText = stringify(above);
    if (ancestorsText.length > bounds.ancestors) return;
    const message = { key, cmd, url, origin, document: token, ancestors: ancestorsText };
    ask(message, (reply) => {
      if (reply !== true) return answer(answerText(reply));
      if (!current()) return;
      message.args = args;
      channel.postMessage(message).then((reply) => answer(answerText(reply)), (error) => answer(failure(error)));
    });
  });
  window.__kestrelvaneDeliver = (document, delivery) => {
    if (token && document === token) hand('kestrelvane:event', delivery);
  };
})js";

// Standard error reports the dropped requests of this many documents of a window, each
// document once, and then one line saying that it reports no more: a frame can send requests
// with a wrong key as fast as it likes, and documents as many as it likes.
constexpr std::size_t documents_reporting_drops = 16;

// The length of a string property of the message object in UTF-16 code units, read without
// converting the string; none when the property is missing or no string.
std::optional<std::size_t> string_length(JSCValue* message, const char* name) {
    JSCValue* value = jsc_value_object_get_property(message, name);
    std::optional<std::size_t> length;
    if (value && jsc_value_is_string(value)) {
        JSCValue* count = jsc_value_object_get_property(value, "length");
        if (count && jsc_value_is_number(count)) length = static_cast<std::size_t>(jsc_value_to_double(count));
        if (count) g_object_unref(count);
    }
    if (value) g_object_unref(value);
    return length;
}

// A text property of the message object, whole: a NUL inside it stays (jsc_value_to_string
// would end it there, and at a lone surrogate). Missing or no string: empty. Error: the string
// held a lone surrogate; the error is its text for showing only.
std::expected<std::string, std::string> text_property(JSCValue* message, const char* name) {
    JSCValue* value = jsc_value_object_get_property(message, name);
    std::expected<std::string, std::string> text;
    if (value && jsc_value_is_string(value)) {
        gchar* json = jsc_value_to_json(value, 0);
        text = json ? string_from_json(json) : std::unexpected(std::string());
        g_free(json);
    }
    if (value) g_object_unref(value);
    return text;
}

// The origins of the documents above the frame, from the JSON text of the bridge script.
std::optional<std::vector<std::string>> origins_from_json(const std::string& json) {
    const auto list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> origins;
    for (const auto& origin : list) {
        if (!origin.is_string()) return std::nullopt;
        origins.push_back(origin.get<std::string>());
    }
    return origins;
}

void report_dropped_request(WindowRecord& record, const std::string& document) {
    auto& reported = record.documents_with_dropped_requests;
    if (reported.size() > documents_reporting_drops || !reported.insert(document).second) return;
    const char* further = reported.size() > documents_reporting_drops ? "this window" : "the same document";
    std::fprintf(stderr,
                 "kestrelvane: dropped a command request from window %s: invocation key mismatch"
                 " (further ones from %s are not reported)\n",
                 record.label.c_str(), further);
}

gboolean on_request(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& record = *static_cast<WindowRecord*>(data);
    auto& shell = *record.shell;
    // The key decides before anything else of the request is read, and is read only when it has
    // the length of every invocation key.
    if (!jsc_value_is_object(value) || string_length(value, "key") != invocation_key_length ||
        text_property(value, "key") != shell.invocation_key) {
        // Not from the page API of this run: no answer, nothing runs. The bridge script, not
        // the page, names the document.
        report_dropped_request(record, jsc_value_is_object(value) ? text_property(value, "document").value_or("") : "");
        return FALSE;
    }
    // The bridge script sends no longer texts than these; they are refused unread all the same.
    const bool command_too_long = string_length(value, "cmd").value_or(0) > max_command_key_length;
    auto command = command_too_long ? std::expected<std::string, std::string>() : text_property(value, "cmd");
    const std::string& shown = command ? *command : command.error();
    auto pending = std::make_shared<PendingReply>(shell.shared_from_this(), shown, reply, jsc_value_get_context(value));
    if (command_too_long) {
        pending->reject(command_key_too_long_text());
        return TRUE;
    }
    if (string_length(value, "url").value_or(0) > max_address_length) {
        pending->reject(address_too_long_text(shown));
        return TRUE;
    }
    if (string_length(value, "origin").value_or(0) > max_origin_length ||
        string_length(value, "ancestors").value_or(0) > max_ancestors_length) {
        pending->reject(refusal_text(shown));
        return TRUE;
    }
    auto url = text_property(value, "url");
    auto origin = text_property(value, "origin");
    auto ancestors_text = text_property(value, "ancestors");
    auto document = text_property(value, "document");
    auto ancestors = ancestors_text ? origins_from_json(*ancestors_text) : std::nullopt;
    // A text with a lone surrogate has no UTF-8 form: read with a replacement it would be
    // another text than the frame sent, so the request is refused whole.
    if (!command || !url || !origin || !ancestors || !document) {
        pending->reject(refusal_text(shown));
        return TRUE;
    }
    IncomingRequest request{.command = *std::move(command),
                            .url = *std::move(url),
                            .origin = *std::move(origin),
                            .ancestors = *std::move(ancestors),
                            .document = *std::move(document)};
    // Admission comes before anything of the arguments is read, so that a refused call costs the
    // same whatever it carries.
    const auto route = admit_request(shell, record, request);
    if (!route) {
        pending->reject(route.error());
        return TRUE;
    }
    // The request's first message: the bridge script sends the arguments once it hears this.
    if (!jsc_value_object_has_property(value, "args")) {
        pending->admit();
        return TRUE;
    }
    if (string_length(value, "args").value_or(0) > max_arguments_length) {
        pending->reject(arguments_too_long_text(request.command));
        return TRUE;
    }
    const auto arguments = text_property(value, "args");
    if (!arguments) {
        pending->reject(refusal_text(request.command));
        return TRUE;
    }
    serve_request(shell, record, *route, std::move(request), *arguments, std::move(pending));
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
    if (!answered_.load()) reject(fmt::format("Command {} ended without an answer", command_));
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

void PendingReply::admit() {
    give([](JSCContext* context) { return jsc_value_new_boolean(context, TRUE); });
}

void PendingReply::answer(std::string text) {
    give([text = std::move(text)](JSCContext* context) { return jsc_value_new_string(context, text.c_str()); });
}

void PendingReply::give(std::function<JSCValue*(JSCContext*)> make_value) {
    if (answered_.exchange(true)) return;
    shell_->main_thread.post([reply = reply_, context = context_, make_value = std::move(make_value)] {
        JSCValue* value = make_value(context);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    });
}

std::string make_invocation_key() {
    std::array<unsigned char, invocation_key_length / 2> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Without a secret key every frame could pass for the page API; refuse to go on.
            std::fprintf(stderr, "kestrelvane: the OS random source failed (errno %d)\n", errno);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string key;
    for (const unsigned char byte : bytes) key += fmt::format("{:02x}", byte);
    return key;
}

std::string wrap_page_script(std::string_view script, std::string_view key) {
    return fmt::format("(function (invokeKey, requestBounds) {{\n{}\n}})(\"{}\", {});", script, key,
                       request_bounds_json());
}

WebKitUserContentManager* make_user_content(ShellState& shell, WindowRecord& record) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge = fmt::format("({})({});", bridge_script, request_bounds_json());
    WebKitUserScript* script = webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                bridge_world, nullptr, nullptr);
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

void deliver_event(const WindowRecord& record, std::string_view event, const std::string& message) {
    // The listeners of one document, each document once.
    std::map<std::string, std::vector<std::uint64_t>> by_document;
    for (const auto& listener : record.listeners)
        if (listener.event == event) by_document[listener.document].push_back(listener.id);
    if (by_document.empty()) return;
    // The message travels as text of GLib's, which must be UTF-8.
    const bool valid = g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr);
    gchar* repaired = valid ? nullptr : g_utf8_make_valid(message.data(), static_cast<gssize>(message.size()));
    const std::string_view text = valid ? std::string_view(message) : std::string_view(repaired);
    GVariantBuilder deliveries;
    g_variant_builder_init(&deliveries, G_VARIANT_TYPE("a(ss)"));
    for (const auto& [document, ids] : by_document)
        g_variant_builder_add(&deliveries, "(ss)", document.c_str(), listener_delivery(ids, text).c_str());
    g_free(repaired);
    // One message for the page; its web process hands each document its own delivery.
    webkit_web_view_send_message_to_page(
        record.webview, webkit_user_message_new(event_message_name, g_variant_builder_end(&deliveries)), nullptr,
        nullptr, nullptr);
}

}  // namespace kestrelvane::webshell
