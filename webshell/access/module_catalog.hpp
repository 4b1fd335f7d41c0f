#pragma once

#include <string_view>

#include "webshell/access/permission_manifest.hpp"

namespace kestrelvane::webshell {

// Whether the catalog of one of the shell's modules names the command, served here or not. A
// core module's catalog stands under "core:" and its name ("core:window" for "window"), a
// facility's under its own name ("log").
[[nodiscard]] bool module_catalog_names(const ManifestTable& manifests, std::string_view module,
                                        std::string_view command);

}  // namespace kestrelvane::webshell
