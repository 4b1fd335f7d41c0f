#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webshell/detail/shell_state.hpp"

namespace kestrelvane::webshell {

// One request whose invocation key was right, as the bridge script sent it: texts only, the
// arguments still unread.
struct IncomingRequest {
    std::string command;
    std::string arguments;  // JSON text
    std::string url;        // of the frame that sent it
    std::string origin;     // of that frame; "null" for a sandboxed one
    // Of every document above the frame, the top-level one last, as the frame's engine saw them;
    // empty for the top-level document.
    std::vector<std::string> ancestors;
    std::string document;  // the token of the frame's document
    std::shared_ptr<PendingReply> reply;
};

// Serves one request: checks the origins of the sending frame and of every document above it,
// asks the access authority about each, reads the arguments, then hands the request
// to the shell's module or to the program's command handler. Main thread.
void serve_request(ShellState& shell, WindowRecord& record, IncomingRequest request);

}  // namespace kestrelvane::webshell
