#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "webshell/access/command_grant.hpp"
#include "webshell/access/permission_manifest.hpp"

namespace kestrelvane {

// The application's one capability, `launcher-window-access`: pages in window "main" may invoke
// the program's five commands, the commands of the shell's core default sets, the logging
// facility's log command and the link-opening command, as local content or from
// "http://localhost:*", "http://127.0.0.1:*" or "https://*".
inline constexpr std::string_view window_access_capability = "launcher-window-access";

// The capability in resolved form: one grant row of four entries for each granted command key,
// each entry with patterns compiled for it alone. Reads the permissions it grants from
// `manifests`. Error: the debug text of a pattern that did not compile, or of a permission that
// the catalogs lack.
[[nodiscard]] std::expected<webshell::GrantTable, std::string> build_window_access_grant(
    const webshell::ManifestTable& manifests);

// The key under which a page invokes `command` of the manifest `manifest_key`: the bare name for
// the program's own commands, "plugin:<module>|<command>" otherwise, the module being the manifest
// key without a leading "core:".
[[nodiscard]] std::string command_key(std::string_view manifest_key, std::string_view command);

}  // namespace kestrelvane
