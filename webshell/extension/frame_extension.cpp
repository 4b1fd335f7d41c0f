// The shell's web process extension. WebKit loads it into every web process of the application;
// it reaches the document of each frame, the top frame's and every nested one's, in the bridge
// world. It names each document with a token that the bridge script attaches to the document's
// requests, hands each event to the documents that the shell names, and tells the shell when a
// document has gone (its frame removed or another document in its place), so that the
// document's listeners go with it.
#include <webkit2/webkit-web-extension.h>

#include <iterator>
#include <map>
#include <string>

#include "webshell/detail/frame_messages.hpp"

namespace {

using namespace kestrelvane::webshell;

struct FrameDocument {
    WebKitWebPage* page = nullptr;
    std::string token;
};

// The documents of the pages in this process. The web extension object, which owns it, lives as
// long as the process.
struct Documents {
    WebKitScriptWorld* world = nullptr;
    std::map<WebKitFrame*, FrameDocument> frames;  // each frame with the token of its document
    std::map<std::string, WebKitFrame*> by_token;
};

void tell_gone(WebKitWebPage* page, const std::string& token) {
    WebKitUserMessage* message = webkit_user_message_new(document_gone_message_name,
                                                         g_variant_new_string(token.c_str()));
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void forget_frame(Documents& documents, std::map<WebKitFrame*, FrameDocument>::iterator frame, bool tell) {
    if (tell) tell_gone(frame->second.page, frame->second.token);
    documents.by_token.erase(frame->second.token);
    documents.frames.erase(frame);
}

void on_frame_gone(gpointer data, GObject* frame) {
    auto& documents = *static_cast<Documents*>(data);
    const auto found = documents.frames.find(reinterpret_cast<WebKitFrame*>(frame));
    if (found != documents.frames.end()) forget_frame(documents, found, true);
}

// A page that goes takes its frames along; the shell learns of that from its own view.
void on_page_gone(gpointer data, GObject* page) {
    auto& documents = *static_cast<Documents*>(data);
    for (auto frame = documents.frames.begin(); frame != documents.frames.end();) {
        const auto next = std::next(frame);
        if (frame->second.page == reinterpret_cast<WebKitWebPage*>(page)) {
            g_object_weak_unref(G_OBJECT(frame->first), on_frame_gone, data);
            forget_frame(documents, frame, false);
        }
        frame = next;
    }
}

// A token names a document, nothing more: page script can neither read nor send it, so it needs
// to be unique rather than secret.
std::string new_token() {
    gchar* uuid = g_uuid_string_random();
    std::string token = uuid;
    g_free(uuid);
    return token;
}

// Called for each new document of a frame, as the bridge world's window object is made for it:
// before any script of the bridge world runs there.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    auto& documents = *static_cast<Documents*>(data);
    std::string token = new_token();
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* value = jsc_value_new_string(context, token.c_str());
    jsc_context_set_value(context, document_token_global, value);
    g_object_unref(value);
    g_object_unref(context);
    if (const auto found = documents.frames.find(frame); found != documents.frames.end()) {
        // The frame's earlier document is gone.
        tell_gone(found->second.page, found->second.token);
        documents.by_token.erase(found->second.token);
        found->second.token = token;
    } else {
        g_object_weak_ref(G_OBJECT(frame), on_frame_gone, data);
        documents.frames.emplace(frame, FrameDocument{page, token});
    }
    documents.by_token.insert_or_assign(std::move(token), frame);
}

void deliver(const Documents& documents, WebKitFrame* frame, const char* token, const char* delivery) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, documents.world);
    JSCValue* function = jsc_context_get_value(context, deliver_function);
    // The bridge script compares the token too: the document may have changed meanwhile.
    if (jsc_value_is_function(function)) {
        JSCValue* result = jsc_value_function_call(function, G_TYPE_STRING, token, G_TYPE_STRING, delivery,
                                                   G_TYPE_NONE);
        if (result) g_object_unref(result);
    }
    g_object_unref(function);
    g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
    const auto& documents = *static_cast<const Documents*>(data);
    if (g_strcmp0(webkit_user_message_get_name(message), event_message_name) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("a(ss)"))) return TRUE;
    GVariantIter deliveries;
    g_variant_iter_init(&deliveries, parameters);
    const char* token = nullptr;
    const char* delivery = nullptr;
    while (g_variant_iter_next(&deliveries, "(&s&s)", &token, &delivery)) {
        const auto found = documents.by_token.find(token);
        if (found == documents.by_token.end()) continue;
        // Only a document of the page that the message was sent to.
        if (documents.frames.at(found->second).page != page) continue;
        deliver(documents, found->second, token, delivery);
    }
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), data);
    g_object_weak_ref(G_OBJECT(page), on_page_gone, data);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    auto* documents = new Documents;
    documents->world = webkit_script_world_new_with_name(bridge_world);
    g_signal_connect(documents->world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), documents);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), documents);
    g_object_set_data_full(G_OBJECT(extension), "kestrelvane-documents", documents,
                           [](gpointer data) { delete static_cast<Documents*>(data); });
}
