/*
 * Tells whether a shell module's permission catalog mentions a command in any permission's allowed
 * or denied list. The "core:"-prefixed manifest is tried before the bare module name, and only the
 * first one found is searched.
 */
#include "webshell/access/module_catalog.hpp"

#include <algorithm>
#include <string>

namespace kestrelvane::webshell {

namespace {

const PermissionManifest* module_manifest(const ManifestTable& manifests, std::string_view module) {
    for (const std::string& key : {"core:" + std::string(module), std::string(module)})
        if (const auto found = manifests.find(key); found != manifests.end()) return &found->second;
    return nullptr;
}

}  // namespace

bool module_catalog_names(const ManifestTable& manifests, std::string_view module, std::string_view command) {
    const PermissionManifest* manifest = module_manifest(manifests, module);
    // With no catalog under either key, the answer is false.
    if (!manifest) return false;
    return std::ranges::any_of(manifest->permissions, [&](const auto& entry) {
        const CommandPermission& permission = entry.second;
        // A command named only in commands_denied still counts as named.
        return std::ranges::find(permission.commands_allowed, command) != permission.commands_allowed.end() ||
               std::ranges::find(permission.commands_denied, command) != permission.commands_denied.end();
    });
}

}  // namespace kestrelvane::webshell
