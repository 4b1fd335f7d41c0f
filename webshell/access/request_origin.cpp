#include "webshell/access/request_origin.hpp"

#include <algorithm>

namespace kestrelvane::webshell {

namespace {

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Rule 1: the built-in origin, over https or http by the page's own scheme; any port.
bool is_builtin_origin(const UrlParts& url, const LocalContentRules& rules) {
    return is_web_scheme(url.protocol) && url.hostname == rules.builtin_host;
}

// Rule 2: every page under the development address.
bool is_development_page(const UrlParts& url, const LocalContentRules& rules) {
    if (rules.development_url.empty()) return false;
    auto development = parse_url_parts(rules.development_url);
    return development && url.protocol == development->protocol && url.hostname == development->hostname &&
           url.port == development->port;
}

// Rule 3: "<protocol>.localhost" for a URI scheme protocol registered with the shell; any port.
bool is_registered_protocol_host(const UrlParts& url, const LocalContentRules& rules) {
    constexpr std::string_view suffix = ".localhost";
    if (!is_web_scheme(url.protocol) || !url.hostname.ends_with(suffix)) return false;
    std::string_view name = std::string_view(url.hostname).substr(0, url.hostname.size() - suffix.size());
    return std::ranges::find(rules.uri_scheme_protocols, name) != rules.uri_scheme_protocols.end();
}

}  // namespace

RequestOrigin classify_origin(std::string_view url, const LocalContentRules& rules) {
    RequestOrigin origin{OriginKind::Remote, parse_url_parts(url)};
    if (origin.url && (is_builtin_origin(*origin.url, rules) || is_development_page(*origin.url, rules) ||
                       is_registered_protocol_host(*origin.url, rules)))
        origin.kind = OriginKind::Local;
    return origin;
}

}  // namespace kestrelvane::webshell
