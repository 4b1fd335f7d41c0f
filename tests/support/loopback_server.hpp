#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/test_certificates.hpp"

namespace kestrelvane::testing {

// A real HTTP server in the test process, on 127.0.0.1 (or another loopback address) and a port
// the system picks. Routes answer GET requests by exact path (percent-decoded); any other path
// answers 404 with an empty body. Routes may be added and replaced while the server runs.
class LoopbackServer {
public:
    // HTTPS, unless Off, with a certificate of that kind for the server's address.
    using Tls = ::kestrelvane::testing::Tls;

    explicit LoopbackServer(Tls tls = Tls::Off, std::string address = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://<address>:<port>" (or https) followed by `path`.
    [[nodiscard]] std::string url(const std::string& path = "") const;

    // Answers `path` with `body` and `status`. With chunk_size 0 the body goes out in one piece
    // with a Content-Length; otherwise in chunked transfer coding, chunk_size bytes at a time.
    void serve(const std::string& path, std::string body, int status = 200, std::size_t chunk_size = 0);

    // Answers `path` with a redirect to `location`.
    void redirect(const std::string& path, const std::string& location, int status = 302);

    // Announces announced_length bytes, sends only `body` and then drops the connection.
    void serve_cut(const std::string& path, std::string body, std::size_t announced_length);

    // Answers `path` with a handler of the test's own.
    void route(const std::string& path, httplib::Server::Handler handler);

    void remove(const std::string& path);

    // The request targets received so far, in order of arrival, as sent (not decoded).
    [[nodiscard]] std::vector<std::string> requests() const;
    // The method of every request read so far, malformed ones included (the first word of
    // whatever text arrived in place of a request).
    [[nodiscard]] std::vector<std::string> methods() const;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<TestCredentials> credentials_;  // outlives the server that uses it
    std::unique_ptr<httplib::Server> server_;
    std::string address_;
    std::string scheme_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, httplib::Server::Handler> routes_;
    std::vector<std::string> requests_;
    std::vector<std::string> methods_;
    std::thread thread_;
};

// A loopback port on which nothing listens, reserved for the guard's lifetime (bound but never
// listening), so that connections to it are refused and no other process can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] std::string url(const std::string& path = "") const;

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace kestrelvane::testing
