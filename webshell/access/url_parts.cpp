#include "webshell/access/url_parts.hpp"

namespace kestrelvane::webshell {

std::optional<UrlParts> parse_url_parts(std::string_view) { return std::nullopt; }

std::string_view default_port_of(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    if (scheme == "ftp")
        return "21";
    return "";
}

}  // namespace kestrelvane::webshell
