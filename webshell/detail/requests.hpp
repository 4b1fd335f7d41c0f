#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/access/access_authority.hpp"
#include "webshell/detail/shell_state.hpp"

namespace kestrelvane::webshell {

// One request whose invocation key was right, as the bridge script sent it: texts only, and
// without its arguments, which the bridge script sends only once the request is admitted.
struct IncomingRequest {
    std::string command;
    std::string url;     // of the frame that sent it
    std::string origin;  // of that frame; "null" for a sandboxed one
    // Of every document above the frame, the top-level one last, as the frame's engine saw them;
    // empty for the top-level document.
    std::vector<std::string> ancestors;
    std::string document;  // the token of the frame's document
};

// The route of the request's command when the sending frame and every document above it may
// invoke it in the window: checks their origins and asks the access authority about each.
// Error: the refusal. Main thread.
[[nodiscard]] std::expected<Route, std::string> admit_request(ShellState& shell, const WindowRecord& record,
                                                              const IncomingRequest& request);

// Serves an admitted request: reads its arguments from their JSON text, then hands the request
// to the shell's module or to the program's command handler. Main thread.
void serve_request(ShellState& shell, WindowRecord& record, const Route& route, IncomingRequest request,
                   std::string_view arguments, std::shared_ptr<PendingReply> reply);

}  // namespace kestrelvane::webshell
