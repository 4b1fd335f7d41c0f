#pragma once

#include <string_view>

namespace kestrelvane::webshell {

// The three global page scripts, in the order an AppContext lists them. Each is run in every
// frame at document start as the body of a function of two parameters: `invokeKey` holds the
// run's invocation key, `requestBounds` the longest command key and arguments' text that the
// shell reads ({command, arguments}, in UTF-16 code units).

// The shell's page API: window.kestrelvane with invoke, event.listen/unlisten/emit.
[[nodiscard]] std::string_view global_api_script();
// The logging facility's page API: window.kestrelvane.log. Defined only under the shell's API.
[[nodiscard]] std::string_view log_api_script();
// The link-opening facility's page API: window.kestrelvane.shell.open, and links with target
// "_blank" sent to the desktop's default handler. Defined only under the shell's API.
[[nodiscard]] std::string_view shell_open_api_script();

}  // namespace kestrelvane::webshell
