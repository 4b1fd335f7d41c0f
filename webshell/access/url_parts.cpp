#include "webshell/access/url_parts.hpp"

#include <algorithm>
#include <charconv>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace kestrelvane::webshell {

namespace {

// The port as a URL record holds it: leading zeros gone, nothing above 65535, the scheme's
// default port dropped. Empty optional: not a valid port.
std::optional<std::string> normalised_port(std::string_view written, std::string_view scheme) {
    if (written.empty()) return std::string();
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
    if (ec != std::errc() || end != written.data() + written.size() || value > 65535) return std::nullopt;
    std::string port = std::to_string(value);
    if (port == default_port_of(scheme)) port.clear();
    return port;
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& view = *parsed;

    UrlParts parts;
    parts.protocol = ascii_lowercase(view.scheme());
    parts.username = std::string(view.encoded_user());
    parts.password = std::string(view.encoded_password());
    parts.hostname = ascii_lowercase(view.encoded_host());
    auto port = normalised_port(view.port(), parts.protocol);
    if (!port) return std::nullopt;
    parts.port = std::move(*port);
    parts.pathname = std::string(view.encoded_path());
    if (parts.pathname.empty() && view.has_authority() && is_special_scheme(parts.protocol))
        parts.pathname.push_back('/');  // what a URL record holds for an empty special path
    parts.search = std::string(view.encoded_query());
    parts.hash = std::string(view.encoded_fragment());
    return parts;
}

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool is_special_scheme(std::string_view scheme) {
    return std::ranges::find(special_schemes, scheme) != special_schemes.end();
}

std::string_view default_port_of(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return "";
}

}  // namespace kestrelvane::webshell
