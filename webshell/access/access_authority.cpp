/*
 * Decides whether a page's command request is admitted and where it goes. decide lets the
 * channel-data key through at once, then classifies the sending frame's URL as local or remote. It
 * refuses the request if any denied entry fits, and in some cases also requires a fitting allowed
 * entry. An entry fits when its origin fits and one of its webview or window label patterns
 * matches. route_of then splits an admitted key.
 */
#include "webshell/access/access_authority.hpp"

#include <algorithm>

namespace kestrelvane::webshell {

namespace {

// A local grant fits only local requests. A remote grant also needs a parsed URL and a pattern
// that passes it, so a request whose URL did not parse never fits a remote entry.
bool origin_fits(const GrantOrigin& granted, const RequestOrigin& request) {
    if (std::holds_alternative<LocalOrigin>(granted)) return request.kind == OriginKind::Local;
    const auto& remote = std::get<RemoteOrigin>(granted);
    return request.kind == OriginKind::Remote && request.url && remote.pattern && remote.pattern->test(*request.url);
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const LabelPattern& pattern) { return pattern.matches(label); });
}

// An entry with no label patterns of either kind never fits.
bool label_fits(const CommandGrant& entry, std::string_view window_label, std::string_view webview_label) {
    return any_matches(entry.webview_patterns, webview_label) || any_matches(entry.window_patterns, window_label);
}

std::vector<const CommandGrant*> fitting_entries(const std::map<std::string, std::vector<CommandGrant>>& table,
                                                 std::string_view key, std::string_view window_label,
                                                 std::string_view webview_label, const RequestOrigin& origin) {
    std::vector<const CommandGrant*> fitting;
    // Byte-exact lookup: no case folding, no prefix match.
    auto row = table.find(std::string(key));
    if (row == table.end()) return fitting;
    for (const CommandGrant& entry : row->second)
        if (origin_fits(entry.origin, origin) && label_fits(entry, window_label, webview_label))
            fitting.push_back(&entry);
    return fitting;
}

}  // namespace

AccessAuthority::AccessAuthority(ManifestTable manifests, GrantTable grant)
    : manifests_(std::move(manifests)), grant_(std::move(grant)) {}

std::vector<const CommandGrant*> AccessAuthority::matching_grants(std::string_view key, std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const RequestOrigin& origin) const {
    return fitting_entries(grant_.allowed, key, window_label, webview_label, origin);
}

std::expected<Route, std::string> AccessAuthority::decide(const CommandRequest& request,
                                                          const LocalContentRules& rules) const {
    if (request.key == channel_data_command_key) return route_of(request.key);
    RequestOrigin origin = classify_origin(request.url, rules);
    // Denial is checked before the allow rule, so a fitting denied entry refuses even a request
    // that also has a fitting allowed entry.
    if (!fitting_entries(grant_.denied, request.key, request.window_label, request.webview_label, origin).empty())
        return std::unexpected(refusal_text(request.key));
    // A program command from local content needs no allowed entry unless guard_own_commands is
    // set; shell-module keys and remote origins always need one.
    bool needs_entry = request.key.starts_with(plugin_key_prefix) || origin.kind == OriginKind::Remote ||
                       grant_.guard_own_commands;
    if (needs_entry && matching_grants(request.key, request.window_label, request.webview_label, origin).empty())
        return std::unexpected(refusal_text(request.key));
    return route_of(request.key);
}

std::string refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

std::string module_not_found_text(std::string_view module) { return "plugin " + std::string(module) + " not found"; }

std::string command_not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

// For example, "plugin:window|close|x" gives module "window" and command "close", and "app_exit"
// goes to the program whole. A plugin key without "|" yields an empty command.
Route route_of(std::string_view key) {
    if (!key.starts_with(plugin_key_prefix)) return Route{true, {}, std::string(key)};
    std::string_view rest = key.substr(plugin_key_prefix.size());
    std::size_t bar = rest.find('|');
    std::string_view module = rest.substr(0, bar);
    std::string_view command;
    if (bar != std::string_view::npos) {
        command = rest.substr(bar + 1);
        command = command.substr(0, command.find('|'));
    }
    return Route{false, std::string(module), std::string(command)};
}

}  // namespace kestrelvane::webshell
