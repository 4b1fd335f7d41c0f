#pragma once

#include <cstddef>
#include <string>

#include "support/logging_proxy.hpp"
#include "support/loopback_server.hpp"

namespace kestrelvane::testing {

// The route that requests took from the moment the log is made: what each of two proxies and
// the server saw, in one text, so that two clients' routes compare as two strings.
class RouteLog {
public:
    RouteLog(const LoggingProxy& http_proxy, const LoggingProxy& https_proxy, const LoopbackServer& server)
        : http_proxy_(http_proxy),
          https_proxy_(https_proxy),
          server_(server),
          http_before_(http_proxy.requests().size()),
          https_before_(https_proxy.requests().size()),
          server_before_(server.requests().size()) {}

    // ", http_proxy GET <destination>", ", https_proxy CONNECT <host:port>", ", server <target>"
    // for each request since, proxy by proxy in order of arrival; a proxy's request with the
    // credentials that it carried, its own and the server's.
    [[nodiscard]] std::string seen() const {
        std::string seen;
        const auto http_requests = http_proxy_.requests();
        for (std::size_t i = http_before_; i < http_requests.size(); ++i)
            seen += ", http_proxy " + proxied(http_requests[i]);
        const auto https_requests = https_proxy_.requests();
        for (std::size_t i = https_before_; i < https_requests.size(); ++i)
            seen += ", https_proxy " + proxied(https_requests[i]);
        const auto server_requests = server_.requests();
        for (std::size_t i = server_before_; i < server_requests.size(); ++i) seen += ", server " + server_requests[i];
        return seen;
    }

private:
    static std::string proxied(const ProxiedRequest& request) {
        std::string text = request.method + " " + request.destination;
        if (request.authorization) text += " Proxy-Authorization: " + *request.authorization;
        if (request.server_authorization) text += " Authorization: " + *request.server_authorization;
        return text;
    }

    const LoggingProxy& http_proxy_;
    const LoggingProxy& https_proxy_;
    const LoopbackServer& server_;
    std::size_t http_before_;
    std::size_t https_before_;
    std::size_t server_before_;
};

}  // namespace kestrelvane::testing
