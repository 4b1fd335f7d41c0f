#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/access/url_parts.hpp"

namespace kestrelvane::webshell {

// What the shell counts as its local content.
struct LocalContentRules {
    // The built-in origin is "https://" or "http://" followed by this host (port not compared).
    std::string builtin_host = "shell.localhost";
    // Every page with this URL's scheme, host and port is local content; empty: none.
    std::string development_url;
    // "<protocol>.localhost" over http(s) is local content for each of these, byte for byte.
    std::vector<std::string> uri_scheme_protocols;
};

enum class OriginKind { Local, Remote };

struct RequestOrigin {
    OriginKind kind = OriginKind::Remote;
    // The parsed URL; empty when the text was no absolute URL (then no remote pattern fits).
    std::optional<UrlParts> url;
};

// Classifies the URL of the frame that sent a request.
[[nodiscard]] RequestOrigin classify_origin(std::string_view url, const LocalContentRules& rules);

}  // namespace kestrelvane::webshell
