#pragma once

#include <string>

#include "webshell/detail/shell_state.hpp"

namespace kestrelvane::webshell {

// Serves one request whose invocation key was right: checks the sending frame's origin, asks
// the access authority, then hands the request to the shell's module or to the program's
// command handler. Main thread.
void serve_request(ShellState& shell, WindowRecord& record, const std::string& origin, Invocation& invocation);

}  // namespace kestrelvane::webshell
