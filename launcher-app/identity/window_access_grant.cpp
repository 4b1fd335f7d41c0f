/*
 * Resolves the capability's permission references against the manifest table into a grant table
 * keyed by command key. Each reference goes through collect_keys, which follows permission sets
 * recursively down to plain permissions and turns each allowed command into its invocation key
 * with command_key. Every key then gets its own grant row from grant_row: one local-content entry
 * and one entry per remote URL pattern, each limited to the "main" window pattern. A reference to
 * a manifest or permission the table lacks ends the build with an error.
 */
#include "launcher-app/identity/window_access_grant.hpp"

#include <fmt/format.h>

#include "launcher-app/identity/permission_catalogs.hpp"
#include "launcher-core/try.hpp"
#include "webshell/access/access_authority.hpp"

namespace kestrelvane {

namespace {

using webshell::ManifestTable;

// What the capability grants, as "<manifest key>:<permission or set>".
// Laid out by hand, one entry to a line or a table row.
// clang-format off
constexpr std::string_view granted_permissions[] = {
    "__app-acl__:allow-app-exit", "__app-acl__:allow-call-alias", "__app-acl__:allow-cancel-patch",
    "__app-acl__:allow-get-status", "__app-acl__:allow-patch-files", "core:default", "log:default",
    "shell:default"};
// clang-format on

constexpr std::string_view granted_window = "main";
constexpr std::string_view granted_remote_urls[] = {"http://localhost:*", "http://127.0.0.1:*", "https://*"};

// Collects the command keys a permission reference allows; a set reference is followed into
// its members, which name permissions of the same manifest or sets of others.
std::expected<void, std::string> collect_keys(const ManifestTable& manifests, std::string_view reference,
                                              std::vector<std::string>& keys) {
    // The last colon splits the reference, so a manifest key holding a colon stays whole:
    // "core:app:default" gives manifest "core:app" and identifier "default".
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(fmt::format("PermissionNotFound({:?})", reference));
    std::string manifest_key(reference.substr(0, colon));
    std::string identifier(reference.substr(colon + 1));
    auto manifest = manifests.find(manifest_key);
    if (manifest == manifests.end()) return std::unexpected(fmt::format("ManifestNotFound({:?})", manifest_key));

    const webshell::PermissionGroup* set = nullptr;
    // "default" names the manifest's default set when it has one; otherwise it is looked up like
    // any other name, first among the named sets, then among the permissions.
    if (identifier == "default" && manifest->second.default_set)
        set = &*manifest->second.default_set;
    else if (auto named = manifest->second.permission_sets.find(identifier);
             named != manifest->second.permission_sets.end())
        set = &named->second;
    if (set) {
        for (const std::string& member : set->members) {
            // A member without a colon names a permission or set of the same manifest and is
            // qualified with that manifest's key; a member with a colon is already a full
            // reference into another manifest.
            std::string member_reference = member.find(':') == std::string::npos ? manifest_key + ":" + member : member;
            KV_TRY(collect_keys(manifests, member_reference, keys));
        }
        return {};
    }
    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end())
        return std::unexpected(fmt::format("PermissionNotFound({:?})", reference));
    // Two references reaching the same permission push the same key twice; the duplicates collapse
    // when the keys are inserted into the grant table.
    for (const std::string& command : permission->second.commands_allowed)
        keys.push_back(command_key(manifest_key, command));
    return {};
}

std::expected<webshell::LabelPattern, std::string> window_pattern() {
    auto pattern = webshell::LabelPattern::compile(std::string(granted_window));
    if (!pattern) return std::unexpected(fmt::format("LabelPattern({:?}): {}", granted_window, pattern.error()));
    return pattern;
}

std::expected<webshell::CommandGrant, std::string> grant_entry(webshell::GrantOrigin origin) {
    // The entry starts with empty lists and no optional value; the "main" label pattern is then
    // compiled for this entry alone, so no two entries share a compiled window pattern.
    webshell::CommandGrant entry{std::move(origin), {}, {}, std::nullopt};
    entry.window_patterns.push_back(KV_TRY(window_pattern()));
    return entry;
}

// Local content first, then the remote patterns, each entry compiling its own patterns.
std::expected<std::vector<webshell::CommandGrant>, std::string> grant_row() {
    std::vector<webshell::CommandGrant> row;
    row.push_back(KV_TRY(grant_entry(webshell::LocalOrigin{})));
    for (std::string_view url : granted_remote_urls) {
        // Each row parses the remote patterns again, so every row owns its own UrlPattern objects;
        // the shared_ptr is held only by the entry built from it.
        auto pattern = webshell::UrlPattern::parse(std::string(url));
        if (!pattern) return std::unexpected(fmt::format("UrlPattern({:?}): {}", url, pattern.error()));
        auto shared = std::make_shared<const webshell::UrlPattern>(std::move(*pattern));
        row.push_back(KV_TRY(grant_entry(webshell::RemoteOrigin{std::move(shared)})));
    }
    return row;
}

}  // namespace

std::string command_key(std::string_view manifest_key, std::string_view command) {
    // Own commands are keyed by bare name; otherwise "core:window" with command "close" becomes
    // plugin_key_prefix followed by "window|close", and "log" with "log" becomes the prefix
    // followed by "log|log".
    if (manifest_key == own_manifest_key) return std::string(command);
    std::string_view module = manifest_key;
    if (module.starts_with("core:")) module.remove_prefix(5);
    return fmt::format("{}{}|{}", webshell::plugin_key_prefix, module, command);
}

std::expected<webshell::GrantTable, std::string> build_window_access_grant(const ManifestTable& manifests) {
    std::vector<std::string> keys;
    // References are resolved in the order of granted_permissions; the first one that fails ends
    // the build with its error.
    for (std::string_view reference : granted_permissions) KV_TRY(collect_keys(manifests, reference, keys));

    webshell::GrantTable grant;
    // grant_row is called once per key, so every key gets freshly compiled patterns; a duplicate
    // key takes the later row, and a pattern that fails to compile ends the build.
    for (std::string& key : keys) grant.allowed.insert_or_assign(std::move(key), KV_TRY(grant_row()));
    grant.guard_own_commands = true;
    return grant;
}

}  // namespace kestrelvane
