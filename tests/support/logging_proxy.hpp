#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "support/test_certificates.hpp"

namespace kestrelvane::testing {

// A request that reached the proxy.
struct ProxiedRequest {
    std::string method;                        // "GET", "CONNECT"
    std::string target;                        // as sent: absolute form, origin form or host:port
    std::string destination;                   // where it went: "http://host:port/path", or host:port
    std::optional<std::string> authorization;  // the Proxy-Authorization header
    // The Authorization header: credentials for the server, which the proxy should never see on
    // a CONNECT.
    std::optional<std::string> server_authorization;
};

// A small HTTP proxy in the test process, on 127.0.0.2 and a port the system picks, that logs
// each request it forwards. A GET may come in absolute form or in origin form (then its Host
// header names the server); it is forwarded with "Connection: close" and its answer relayed. A
// CONNECT opens a tunnel to the host and port it names; a host that is neither an address nor
// localhost is answered 502, never looked up. With credentials required, a request
// without them is answered 407 with a Basic challenge, on the same connection. Unless `tls` is
// Off, it is an https proxy, with a certificate of that kind for `named`: a client that refuses
// the handshake has no request logged.
class LoggingProxy {
public:
    explicit LoggingProxy(Tls tls = Tls::Off, const std::string& named = "127.0.0.2");
    ~LoggingProxy();
    LoggingProxy(const LoggingProxy&) = delete;
    LoggingProxy& operator=(const LoggingProxy&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.2:<port>", with `scheme` and "://" before it when given.
    [[nodiscard]] std::string address(const std::string& scheme = "") const;

    // "Basic " followed by the Base64 of user:password, as the client must send it.
    void require_credentials(const std::string& authorization);

    // Every request read so far, the refused ones included, in order of arrival.
    [[nodiscard]] std::vector<ProxiedRequest> requests() const;

private:
    void accept_loop();
    void connection(int client);
    void serve(int client);

    struct TlsContextFree {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };
    std::unique_ptr<TestCredentials> credentials_;
    std::unique_ptr<SSL_CTX, TlsContextFree> tls_;

    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::optional<std::string> required_;
    std::vector<ProxiedRequest> requests_;
    std::vector<int> open_sockets_;  // shut down when the proxy stops
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace kestrelvane::testing
