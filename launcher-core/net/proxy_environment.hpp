#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrelvane {

// Which proxy a request goes through, read from the standard proxy environment variables the way
// libcurl reads them, so that a value that libcurl would refuse is refused before libcurl reads
// it: libcurl's refusal quotes the value, password included, where ours names the variable.

// The value of one environment variable; none when it is unset. The lookup is the system's own:
// names are case-sensitive on POSIX and case-blind on Windows, where HTTP_PROXY is http_proxy.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// A proxy named by a proxy variable.
struct ProxyServer {
    std::string host;  // a name or an address, an IPv6 address in brackets
    std::uint16_t port = 0;
};

// The proxy for a request over `scheme` ("http" or "https") to `host` (as in the URL, an IPv6
// address in brackets), or none for a direct connection. The variables, as libcurl takes them:
// - no_proxy, else NO_PROXY, exempts hosts (see exempt_from_proxy);
// - <scheme>_proxy, else its upper-case name, except HTTP_PROXY: a CGI program's environment
//   carries a client's "Proxy:" header under that name;
// - all_proxy, else ALL_PROXY, serves every scheme without a variable of its own.
// A variable set to the empty text counts as unset. A value without a scheme is an http one; one
// without a port means port 1080. Fails for a value that names no proxy that libcurl speaks to
// (HTTP, HTTPS and SOCKS ones), or a malformed value, with a text that names the variable and
// never holds its value.
[[nodiscard]] std::expected<std::optional<ProxyServer>, std::string> proxy_for(std::string_view scheme,
                                                                               std::string_view host,
                                                                               const EnvironmentLookup& lookup);

// The no_proxy list: no_proxy, else NO_PROXY; empty when neither is set.
[[nodiscard]] std::string no_proxy_list(const EnvironmentLookup& lookup);

// Whether a no_proxy list exempts `host`, by libcurl's rules: "*" alone exempts every host; other
// entries are separated by commas or blanks. A name exempts itself and its subdomains, in any
// letter case, with a leading or trailing dot ignored; an entry with a port never matches. An
// IPv4 host is matched only by addresses, an entry "address/bits" by its first bits (an entry
// with 0 bits, by the address alone). An IPv6 host is compared as a name, without its brackets.
[[nodiscard]] bool exempt_from_proxy(std::string_view no_proxy, std::string_view host);

}  // namespace kestrelvane
