#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/access/command_grant.hpp"
#include "webshell/access/permission_manifest.hpp"
#include "webshell/access/request_origin.hpp"

namespace kestrelvane::webshell {

// Every key under this prefix names a command of one of the shell's own modules.
inline constexpr std::string_view plugin_key_prefix = "plugin:";

// The shell's internal command that hands a page the data of an IPC channel it already holds.
// It is admitted without a grant row: the page API needs it to receive command answers.
inline constexpr std::string_view channel_data_command_key = "plugin:__ipc|fetch_channel_data";

// One command request as the shell received it.
struct CommandRequest {
    std::string key;  // exactly as the page sent it
    std::string window_label;
    std::string webview_label;
    std::string url;  // URL of the frame that sent the request, not of the top-level page
};

// Where an admitted request goes.
struct Route {
    bool to_program = false;  // true: `command` holds the whole key, for the program's dispatcher
    std::string module;       // "plugin:<module>|<command>[|...]": further pieces are ignored
    std::string command;
};

// Decides, for every command a page invokes, whether to admit it, from the application's
// permission catalogs and its command grant.
class AccessAuthority {
public:
    AccessAuthority(ManifestTable manifests, GrantTable grant);

    // The route of an admitted request, or the refusal text the page receives.
    [[nodiscard]] std::expected<Route, std::string> decide(const CommandRequest& request,
                                                           const LocalContentRules& rules) const;

    // The entries of the key's grant row in `allowed` that fit the request, in the row's order.
    [[nodiscard]] std::vector<const CommandGrant*> matching_grants(std::string_view key, std::string_view window_label,
                                                                   std::string_view webview_label,
                                                                   const RequestOrigin& origin) const;

    [[nodiscard]] bool guard_own_commands() const { return grant_.guard_own_commands; }
    [[nodiscard]] const ManifestTable& manifests() const { return manifests_; }
    [[nodiscard]] const GrantTable& grant() const { return grant_; }

private:
    ManifestTable manifests_;
    GrantTable grant_;
};

// "Command <key> not allowed by ACL"
[[nodiscard]] std::string refusal_text(std::string_view key);
// "plugin <module> not found"
[[nodiscard]] std::string module_not_found_text(std::string_view module);
// "Command <command> not found"
[[nodiscard]] std::string command_not_found_text(std::string_view command);

// Splits an admitted key into its route.
[[nodiscard]] Route route_of(std::string_view key);

}  // namespace kestrelvane::webshell
