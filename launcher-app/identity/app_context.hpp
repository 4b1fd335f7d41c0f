#pragma once

#include <expected>
#include <string>

#include "webshell/context.hpp"

namespace kestrelvane {

// Everything the shell must know about the application before it opens a window: identity and
// settings, the default window icon, the embedded assets (moved into the provider), the access
// authority over the permission catalogs and the window-access grant, and the page scripts.
// Built from constants only. Error: the debug text of the construction step that failed; the
// caller reports it and ends the process with code 101. Run it on a thread with a large stack
// (8 MiB): the context and its temporaries are big.
[[nodiscard]] std::expected<webshell::AppContext, std::string> build_app_context(webshell::EmbeddedAssets assets);

}  // namespace kestrelvane
