#include "webshell/access/url_parts.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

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

// The text up to the first of the characters, and the text from it on (empty when none is there).
std::pair<std::string_view, std::string_view> cut_before(std::string_view text, std::string_view characters) {
    const auto at = text.find_first_of(characters);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at)};
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view url) {
    // Split as a browser writes an address: in its path, query and fragment it leaves characters
    // raw that the strict grammar forbids ("|", "{", "^", a "%" without two hex digits, ...), but
    // never "?" in the path nor "#" before the fragment; in its user name and password never
    // "@", "/", "?" or "#".
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    const bool has_authority = rest.starts_with("//");
    std::string_view authority;
    if (has_authority) std::tie(authority, rest) = cut_before(rest.substr(2), "/?#");
    const auto [before_fragment, fragment] = cut_before(rest, "#");
    const auto [path, query] = cut_before(before_fragment, "?");
    const auto user_end = authority.rfind('@');
    const std::string_view user_info = user_end == std::string_view::npos ? "" : authority.substr(0, user_end);
    const std::string_view host_and_port = user_end == std::string_view::npos ? authority
                                                                              : authority.substr(user_end + 1);

    // The origin, scheme, host and port, is read by the strict grammar all the same.
    const std::string origin = std::string(scheme) + (has_authority ? "://" : ":") + std::string(host_and_port);
    auto parsed = boost::urls::parse_uri(origin);
    // The grammar's reader takes "host:8x" for port 8 and path "x".
    if (!parsed || !parsed->encoded_path().empty()) return std::nullopt;
    const boost::urls::url_view& view = *parsed;

    UrlParts parts;
    parts.protocol = ascii_lowercase(view.scheme());
    const auto [username, password] = cut_before(user_info, ":");
    parts.username = std::string(username);
    parts.password = std::string(password.empty() ? password : password.substr(1));
    parts.hostname = ascii_lowercase(view.encoded_host());
    auto port = normalised_port(view.port(), parts.protocol);
    if (!port) return std::nullopt;
    parts.port = std::move(*port);
    parts.pathname = std::string(path);
    if (parts.pathname.empty() && has_authority && is_special_scheme(parts.protocol))
        parts.pathname.push_back('/');  // what a URL record holds for an empty special path
    parts.search = std::string(query.empty() ? query : query.substr(1));
    parts.hash = std::string(fragment.empty() ? fragment : fragment.substr(1));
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
