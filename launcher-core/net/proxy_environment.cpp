/*
 * Reads the proxy variables through a caller-given lookup and picks, for one scheme and host,
 * either a direct connection or a parsed ProxyServer. proxy_for first asks exempt_from_proxy with
 * the no_proxy list, then takes the first set variable among the scheme's own names and the
 * all_proxy pair, and hands its value to parse_proxy. Exemption splits the list into entries and
 * compares each one as an IPv4 network or as a name suffix, depending on whether the host reads as
 * an IPv4 address. Failure texts carry the variable's name, never its value.
 */
#include "launcher-core/net/proxy_environment.hpp"

#include <charconv>
#include <cstddef>
#include <vector>

#include <boost/url.hpp>
#include <fmt/format.h>

#include "launcher-core/net/url.hpp"
#include "launcher-core/text/ascii_case.hpp"
#include "launcher-core/text/text.hpp"

namespace kestrelvane {

namespace {

// libcurl's port for a proxy that names none, whatever its scheme.
constexpr std::uint16_t default_proxy_port = 1080;

// An empty value is treated as unset, so first_set moves on to the next name: no_proxy set to ""
// with NO_PROXY set to "a.b" yields a.b.
std::optional<std::string> variable(const EnvironmentLookup& lookup, const std::string& name) {
    std::optional<std::string> value = lookup(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// The first of the names that is set, with its value.
std::optional<std::pair<std::string, std::string>> first_set(const EnvironmentLookup& lookup,
                                                             const std::vector<std::string>& names) {
    // The order of `names` is the priority: the first one set and non-empty wins, and later names
    // are not looked up.
    for (const std::string& name : names)
        if (std::optional<std::string> value = variable(lookup, name)) return std::pair{name, std::move(*value)};
    return std::nullopt;
}

// A scheme followed by ":/", as libcurl tells a proxy value that carries one; any other value is
// taken as an http one.
std::optional<std::string_view> written_scheme(std::string_view value) {
    const std::optional<std::string_view> scheme = leading_scheme(value);
    if (!scheme || !value.substr(scheme->size()).starts_with(":/")) return std::nullopt;
    return scheme;
}

// libcurl's kinds of proxy.
bool speaks(std::string_view scheme) {
    // Compared without letter case, so "SOCKS5" and "Https" are spoken too.
    for (const std::string_view known : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"})
        if (ascii_equal_ignoring_case(scheme, known)) return true;
    return false;
}

std::expected<ProxyServer, std::string> parse_proxy(const std::string& name, const std::string& value) {
    const std::optional<std::string_view> scheme = written_scheme(value);
    if (scheme && !speaks(*scheme))
        return std::unexpected(fmt::format("unsupported proxy scheme \"{}\" in {}", ascii_lower(*scheme), name));
    const std::string text = scheme ? value : "http://" + value;
    const auto parsed = boost::urls::parse_uri(boost::core::string_view(text.data(), text.size()));
    const auto syntax_error = [&] { return std::unexpected(fmt::format("unsupported proxy syntax in {}", name)); };
    // The parser takes "host:80x" for port 80 and a path "x", and a port beyond 65535 modulo
    // 2^16: both are malformed values here, as they are to libcurl.
    if (!parsed || parsed->host().empty() || !(parsed->path().empty() || parsed->path().starts_with('/')))
        return syntax_error();
    // The port stays 1080 unless a digit run fills the whole port text and lies in 1..65535.
    // "host:" with an empty port keeps 1080, while "99999" and "0" fail as a syntax error naming
    // the variable.
    ProxyServer proxy;
    proxy.host = parsed->host();
    proxy.port = default_proxy_port;
    if (parsed->has_port() && !parsed->port().empty()) {
        const std::string_view port = parsed->port();
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535)
            return syntax_error();
        proxy.port = static_cast<std::uint16_t>(number);
    }
    return proxy;
}

// Only text that Boost.URL reads as an IPv4 address yields a number. Names and IPv6 text give
// none, which sends exempt_from_proxy to name matching.
std::optional<std::uint32_t> ipv4_address(std::string_view text) {
    const auto address = boost::urls::parse_ipv4_address(boost::core::string_view(text.data(), text.size()));
    if (!address) return std::nullopt;
    return address->to_uint();
}

// The entries of a no_proxy list: runs of text between commas and blanks.
std::vector<std::string_view> entries(std::string_view list) {
    std::vector<std::string_view> found;
    const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
    // Skips a run of separators, then takes the run up to the next one; empty runs are never kept,
    // so "a,, b" gives a and b.
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && separator(list[i])) ++i;
        const std::size_t start = i;
        while (i < list.size() && !separator(list[i])) ++i;
        if (i > start) found.push_back(list.substr(start, i - start));
    }
    return found;
}

// A name entry without the one leading and one trailing dot that it may carry.
std::string_view bare_name(std::string_view entry) {
    // ".example.com." becomes example.com; at most one dot is removed at each end.
    if (entry.ends_with('.')) entry.remove_suffix(1);
    if (entry.starts_with('.')) entry.remove_prefix(1);
    return entry;
}

bool name_matches(std::string_view entry, std::string_view name) {
    entry = bare_name(entry);
    if (entry.empty() || entry.size() > name.size()) return false;
    if (entry.size() == name.size()) return ascii_equal_ignoring_case(entry, name);
    return name[name.size() - entry.size() - 1] == '.' &&
           ascii_equal_ignoring_case(entry, name.substr(name.size() - entry.size()));
}

bool address_matches(std::string_view entry, std::uint32_t address) {
    // When no number can be read after the slash, the bit count stays 0, and 0 or 32 bits compare
    // the whole address. A negative count or one over 32 is refused below.
    int bits = 0;
    if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
        const std::string_view digits = entry.substr(slash + 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), bits).ec != std::errc{}) bits = 0;
        entry = entry.substr(0, slash);
    }
    const std::optional<std::uint32_t> network = ipv4_address(entry);
    if (!network || bits < 0 || bits > 32) return false;
    if (bits == 0 || bits == 32) return *network == address;
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - bits);
    return (*network & mask) == (address & mask);
}

}  // namespace

std::string no_proxy_list(const EnvironmentLookup& lookup) {
    const auto set = first_set(lookup, {"no_proxy", "NO_PROXY"});
    return set ? set->second : std::string();
}

bool exempt_from_proxy(std::string_view no_proxy, std::string_view host) {
    if (host.empty() || no_proxy.empty()) return false;
    // "*" exempts only when it is the whole list; inside a longer list it is compared as a name
    // like any other entry.
    if (no_proxy == "*") return true;
    // A bracketed IPv6 host loses its brackets and is matched as a name. A trailing dot is dropped
    // only from names, so the host "host." matches the entry host.
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    const std::optional<std::uint32_t> address = ipv4_address(host);
    if (!address && host.ends_with('.')) host.remove_suffix(1);
    for (const std::string_view entry : entries(no_proxy))
        if (address ? address_matches(entry, *address) : name_matches(entry, host)) return true;
    return false;
}

std::expected<std::optional<ProxyServer>, std::string> proxy_for(std::string_view scheme, std::string_view host,
                                                                 const EnvironmentLookup& lookup) {
    // Exemption is checked before any proxy variable is read, so an exempt host never fails, even
    // when a proxy value is malformed.
    if (exempt_from_proxy(no_proxy_list(lookup), host)) return std::nullopt;
    // For https the names are https_proxy, then HTTPS_PROXY. For http only http_proxy is tried,
    // since its upper-case form is skipped. all_proxy and ALL_PROXY come last for every scheme.
    const std::string own = ascii_lower(scheme) + "_proxy";
    std::vector<std::string> names{own};
    if (own != "http_proxy") names.push_back(ascii_upper(own));
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    const auto proxy = first_set(lookup, names);
    if (!proxy) return std::nullopt;
    auto server = parse_proxy(proxy->first, proxy->second);
    if (!server) return std::unexpected(std::move(server.error()));
    return std::optional<ProxyServer>(std::move(*server));
}

}  // namespace kestrelvane
