#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/detail/event_text.hpp"
#include "webshell/detail/frame_messages.hpp"
#include "webshell/detail/shell_state.hpp"

namespace kestrelvane::webshell {

// The message handler of the bridge world, through which the bridge script sends requests.
inline constexpr const char* bridge_handler = "kestrelvane";

// The answer owed to one message of the bridge script: the answer of a request, or the word that
// the request is admitted, for which the bridge script sends its arguments. The first answer
// wins; one dropped unanswered fails the page's call. Answers may come from any thread: they are
// carried out on the main thread.
class PendingReply {
public:
    PendingReply(std::shared_ptr<ShellState> shell, std::string command, WebKitScriptMessageReply* reply,
                 JSCContext* context);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void resolve(const nlohmann::json& value);
    void resolve_json(std::string_view json_text);
    void reject(std::string_view error);
    void admit();

private:
    void answer(std::string text);
    void give(std::function<JSCValue*(JSCContext*)> make_value);

    std::shared_ptr<ShellState> shell_;
    std::string command_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

// A fresh invocation key from the OS random source: 32 hexadecimal digits.
[[nodiscard]] std::string make_invocation_key();

// A global page script wrapped as the body of a function that receives the invocation key.
[[nodiscard]] std::string wrap_page_script(std::string_view script, std::string_view key);

// The user content of a new webview: the bridge's frame script, the global page scripts and the
// message handler that receives the record's requests.
[[nodiscard]] WebKitUserContentManager* make_user_content(ShellState& shell, WindowRecord& record);

// Sends an event message to the listeners of the event that the documents in the record's
// webview registered, each in whichever frame it lives.
void deliver_event(const WindowRecord& record, std::string_view event, const std::string& message);

}  // namespace kestrelvane::webshell
