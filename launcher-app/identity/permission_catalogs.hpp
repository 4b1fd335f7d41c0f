#pragma once

#include <string>
#include <string_view>

#include "webshell/access/permission_manifest.hpp"

namespace kestrelvane {

// The manifest key of the program's own five commands.
inline constexpr std::string_view own_manifest_key = "__app-acl__";

// "allow-" or "deny-" and the command with every underscore turned into a hyphen.
[[nodiscard]] std::string allow_permission_id(std::string_view command);
[[nodiscard]] std::string deny_permission_id(std::string_view command);

// The catalogs of the program's commands, of the shell's core modules and of its logging and
// link-opening facilities: 13 manifests, each command with one allow and one deny permission.
[[nodiscard]] webshell::ManifestTable build_manifest_table();

}  // namespace kestrelvane
