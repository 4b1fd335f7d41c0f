/*
 * Runs an httplib server, plain or TLS with test credentials, on a background thread, bound to the
 * given address on a port the system picks. Every GET goes to answer(), which logs the target and
 * looks up a handler by path in routes_ under the mutex. serve, redirect and serve_cut install
 * handlers there, so routes can change while the server runs. RefusingPort holds a port that is
 * bound but never listened on, so connections to it are refused.
 */
#include "support/loopback_server.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrelvane::testing {

LoopbackServer::LoopbackServer(Tls tls, std::string address) : address_(std::move(address)) {
    if (tls != Tls::Off) {
        // The certificate is made for address_, the name clients connect to.
        credentials_ = std::make_unique<TestCredentials>(tls, address_);
        // The server presents weak certificates too, for clients to refuse: its own TLS library
        // must not refuse them first.
        server_ = std::make_unique<httplib::SSLServer>([this](SSL_CTX& context) {
            SSL_CTX_set_security_level(&context, 0);
            return SSL_CTX_use_certificate(&context, credentials_->certificate()) == 1 &&
                   SSL_CTX_use_PrivateKey(&context, credentials_->key()) == 1;
        });
        scheme_ = "https";
    } else {
        server_ = std::make_unique<httplib::Server>();
        scheme_ = "http";
    }
    if (!server_->is_valid()) throw std::runtime_error("cannot set up the loopback server");
    // Idle keep-alive connections should not hold up the end of a test. The server waits as
    // long for a connection's first request too, so a client that may trust the certificate,
    // under Wine slow to send its request after the handshake, is given a real server's patience.
    server_->set_keep_alive_timeout(tls == Tls::Off || tls == Tls::SelfSigned ? 1 : 10);
    // One pattern matching every path; answer() does the dispatch, so routes added after listening
    // starts still apply.
    server_->Get(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    // Called for every answer, a malformed request's 400 included.
    server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(mutex_);
        methods_.push_back(request.method);
    });
    // A port of zero or below means binding failed.
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("cannot bind the loopback server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would go unnoticed and leave the loop running forever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    // stop makes listen_after_bind return, so the join can finish.
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return scheme_ + "://" + address_ + ":" + std::to_string(port_) + path;
}

void LoopbackServer::serve(const std::string& path, std::string body, int status, std::size_t chunk_size) {
    route(path, [body = std::move(body), status, chunk_size](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        // Zero sends the whole body with a Content-Length; otherwise the body is chunked.
        if (chunk_size == 0) {
            response.set_content(body, "application/octet-stream");
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [body, chunk_size](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= body.size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // With a 10-byte body and chunk_size 4, the writes
                                                  // are 4, 4 and 2 bytes; the call at offset 10
                                                  // reports done.
                                                  const std::size_t length = std::min(chunk_size, body.size() - offset);
                                                  return sink.write(body.data() + offset, length);
                                              });
    });
}

void LoopbackServer::redirect(const std::string& path, const std::string& location, int status) {
    route(path, [location, status](const httplib::Request&, httplib::Response& response) {
        // The short body gives the redirect answer some content.
        response.set_redirect(location, status);
        response.set_content("moved", "text/plain");
    });
}

void LoopbackServer::serve_cut(const std::string& path, std::string body, std::size_t announced_length) {
    route(path, [body = std::move(body), announced_length](const httplib::Request&, httplib::Response& response) {
        // The length is announced up front, but only the body's bytes are sent. With a 6-byte body
        // announced as 10, the call at offset 6 returns false and the client is left 4 bytes
        // short.
        response.set_content_provider(announced_length, "application/octet-stream",
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Returning false makes the server drop the connection.
                                          if (offset >= body.size()) return false;
                                          return sink.write(body.data() + offset, body.size() - offset);
                                      });
    });
}

void LoopbackServer::route(const std::string& path, httplib::Server::Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces any handler already set for the path.
    routes_[path] = std::move(handler);
}

void LoopbackServer::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
}

void LoopbackServer::answer(const httplib::Request& request, httplib::Response& response) {
    httplib::Server::Handler handler;
    {
        std::lock_guard lock(mutex_);
        // The full target, query included, is logged, while the lookup below uses the path alone.
        requests_.push_back(request.target);
        if (const auto found = routes_.find(request.path); found != routes_.end()) handler = found->second;
    }
    if (!handler) {
        // A path with no handler is answered 404 with no body.
        response.status = 404;
        return;
    }
    // Called outside the lock, so a handler that waits does not hold up route changes or other
    // requests.
    handler(request, response);
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot reserve a loopback port");
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace kestrelvane::testing
