#include "webshell/access/access_authority.hpp"

namespace kestrelvane::webshell {

AccessAuthority::AccessAuthority(ManifestTable manifests, GrantTable grant)
    : manifests_(std::move(manifests)), grant_(std::move(grant)) {}

std::expected<Route, std::string> AccessAuthority::decide(const CommandRequest& request,
                                                          const LocalContentRules&) const {
    return std::unexpected(refusal_text(request.key));
}

std::vector<const CommandGrant*> AccessAuthority::matching_grants(std::string_view, std::string_view,
                                                                  std::string_view,
                                                                  const RequestOrigin&) const {
    return {};
}

std::string refusal_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

std::string module_not_found_text(std::string_view module) {
    return "plugin " + std::string(module) + " not found";
}

std::string command_not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

Route route_of(std::string_view key) {
    if (!key.starts_with(plugin_key_prefix))
        return Route{true, {}, std::string(key)};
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
