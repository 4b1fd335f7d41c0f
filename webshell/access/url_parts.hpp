#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrelvane::webshell {

// The eight components of a parsed URL as URL patterns see them: scheme and host in lower case,
// a scheme's default port dropped, every absent part the empty string. Texts stay percent-encoded
// as written. The scheme is held without its ":", the query without "?", the fragment without "#".
struct UrlParts {
    std::string protocol;
    std::string username;
    std::string password;
    std::string hostname;
    std::string port;
    std::string pathname;
    std::string search;
    std::string hash;
};

// The parts of an address as a browser writes it (a page's location, say): its scheme, host and
// port by the strict URL grammar, its user name, password, path, query and fragment as written,
// whatever characters the browser left raw in them. Empty for a text that is no absolute URL
// (for example the "null" origin of a sandboxed frame) or whose host or port is none.
[[nodiscard]] std::optional<UrlParts> parse_url_parts(std::string_view url);

// The schemes the URL standard treats specially.
inline constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

// Schemes and hosts compare in ASCII lower case.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

// "80" for http and ws, "443" for https and wss, "21" for ftp, "" for any other scheme.
[[nodiscard]] std::string_view default_port_of(std::string_view scheme);

}  // namespace kestrelvane::webshell
