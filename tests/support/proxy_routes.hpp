#pragma once

#include <string>
#include <vector>

#include "support/logging_proxy.hpp"
#include "support/loopback_server.hpp"
#include "support/proxy_variables.hpp"
#include "support/route_log.hpp"

namespace kestrelvane::testing {

// One environment and the address asked under it.
struct ProxyRoute {
    ProxyValues variables;
    std::string url;
    bool ends_at_tls_server = false;  // whose certificate no client trusts: the request fails
};

// What libcurl's routing is checked against, for the file `target` of `server` ("/file"): a
// logging proxy for http and one for https; the redirects /to-name (to the file by the name
// localhost), /to-address (to it by the address) and /to-https (to `tls_server`'s file); and the
// rows that every client, and every build of the executable, must route alike.
class ProxyRoutes {
public:
    ProxyRoutes(LoopbackServer& server, const LoopbackServer& tls_server, const std::string& target)
        : server_(server), port_(std::to_string(server.port())), by_name_("http://localhost:" + port_) {
        server.redirect("/to-name", by_name_ + target);
        server.redirect("/to-address", server.url(target));
        server.redirect("/to-https", tls_server.url(target));
        rows = {
            // No entry of these exempts 127.0.0.1 under libcurl's rules.
            {{{"http_proxy", via_http_}, {"no_proxy", "1"}}, server.url(target)},
            {{{"http_proxy", via_http_}, {"no_proxy", "0.1"}}, server.url(target)},
            {{{"http_proxy", via_http_}, {"no_proxy", ".0.0.1"}}, server.url(target)},
            {{{"http_proxy", via_http_}, {"no_proxy", "127.0.0.1."}}, server.url(target)},
            {{{"http_proxy", via_http_}, {"no_proxy", "foo;127.0.0.1"}}, server.url(target)},
            // A redirect is routed afresh, to an exempt host and from one alike.
            {{{"http_proxy", via_http_}, {"no_proxy", "localhost"}}, server.url("/to-name")},
            {{{"http_proxy", via_http_}, {"no_proxy", "localhost"}}, by_name_ + "/to-address"},
            // From http to https: the https hop takes its own variable, or none.
            {{{"http_proxy", via_http_}, {"https_proxy", via_https_}}, server.url("/to-https"), true},
            {{{"http_proxy", via_http_}}, server.url("/to-https"), true},
            // Other spellings of the address that no_proxy names.
            {{{"http_proxy", via_http_}, {"no_proxy", "127.0.0.1"}}, "http://127.1:" + port_ + target},
            {{{"http_proxy", via_http_}, {"no_proxy", "127.0.0.1"}}, "http://2130706433:" + port_ + target},
            {{{"http_proxy", via_http_}, {"no_proxy", "127.0.0.1"}}, "http://0x7f.0.0.1:" + port_ + target},
        };
    }

    // The http proxy's and the https proxy's values for a variable.
    [[nodiscard]] const std::string& via_http() const { return via_http_; }
    [[nodiscard]] const std::string& via_https() const { return via_https_; }
    // The server by the name localhost: "http://localhost:<port>".
    [[nodiscard]] const std::string& by_name() const { return by_name_; }
    [[nodiscard]] const std::string& port() const { return port_; }

    // What the requests from now on take.
    [[nodiscard]] RouteLog log() const { return RouteLog(http_proxy_, https_proxy_, server_); }

    std::vector<ProxyRoute> rows;

private:
    const LoopbackServer& server_;
    std::string port_;
    std::string by_name_;
    LoggingProxy http_proxy_;
    LoggingProxy https_proxy_;
    std::string via_http_ = http_proxy_.address("http");
    std::string via_https_ = https_proxy_.address("http");
};

}  // namespace kestrelvane::testing
