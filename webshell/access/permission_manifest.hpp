#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrelvane::webshell {

// Operating systems a permission can be limited to.
enum class TargetPlatform : std::uint8_t { Windows, Linux, MacOS, Android, IOS };

// One named permission: allows and/or denies commands of its module.
struct CommandPermission {
    std::optional<std::uint64_t> version;  // positive when present
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<nlohmann::json>> scope_entries_allowed;
    std::optional<std::vector<nlohmann::json>> scope_entries_denied;
    std::optional<std::vector<TargetPlatform>> platforms;
};

// A named set of permissions. A member is the identifier of a permission of the same manifest
// ("allow-log") or "<manifest key>:<set identifier>" of another manifest ("core:path:default").
struct PermissionGroup {
    std::string identifier;
    std::string description;  // present, possibly empty
    std::vector<std::string> members;
};

// One module's catalog of permissions. The maps are in ascending byte order of their keys; an
// insert under a present key replaces the stored value (use insert_or_assign).
struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionGroup> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Manifest key ("core:window", "log", "__app-acl__") -> manifest, in ascending byte order.
using ManifestTable = std::map<std::string, PermissionManifest>;

}  // namespace kestrelvane::webshell
