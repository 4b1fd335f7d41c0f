#include "support/logging_proxy.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrelvane::testing {

namespace {

// 127.0.0.2: a loopback address apart from the loopback servers' 127.0.0.1, as a proxy's is, so
// that a request to the proxy and one to the server never look alike.
constexpr std::uint32_t proxy_address = INADDR_LOOPBACK + 1;

// Loops because send may take fewer bytes than offered. MSG_NOSIGNAL makes a write to a closed
// peer fail here instead of raising SIGPIPE. A send of zero or fewer bytes gives false.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads up to the blank line that ends a request head; what came after it stays in `pending`.
// None at the end of the stream, or for bytes that are no HTTP request (a TLS handshake, say).
std::optional<std::string> read_head(int fd, std::string& pending) {
    for (;;) {
        // A request method starts with an upper-case letter. Any other first byte means the peer
        // is not speaking HTTP, so nothing is parsed or logged. The check runs before each recv,
        // so it applies as soon as the first bytes arrive.
        if (!pending.empty() && (pending.front() < 'A' || pending.front() > 'Z')) return std::nullopt;
        if (const auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
            // The head keeps the CRLF of its last field line, which parse_head needs to find where
            // each line ends. For "GET / HTTP/1.1\r\nHost: a\r\n\r\nX" the head is "GET /
            // HTTP/1.1\r\nHost: a\r\n" and pending keeps "X".
            std::string head = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            return head;
        }
        char buffer[16 * 1024];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // End of stream or an error before the blank line: the partial head is dropped.
        if (got <= 0) return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// "host:port" to a connected socket; -1 when that fails.
int connect_to(const std::string& authority) {
    // rfind splits at the port's colon, so "[::1]:80" gives host "[::1]" and port "80".
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) return -1;
    std::string host = authority.substr(0, colon);
    // Strips the brackets of an IPv6 literal: "[::1]" becomes "::1".
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Addresses and localhost alone: a test never has a resolver asked about a name.
    if (host != "localhost") hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), authority.substr(colon + 1).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Tries each address found until one connects; the loop stops once fd holds a connected
    // socket.
    for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Copies bytes both ways until either end closes.
void relay(int a, int b) {
    // poll waits with no timeout. POLLHUP and POLLERR count too, so a closed or shut-down end
    // makes recv return 0 or -1, which ends both directions.
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[64 * 1024];
    for (;;) {
        if (::poll(ends, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !send_all(ends[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
        }
    }
}

// Copies bytes both ways between a TLS session and a plain socket until either end closes.
void relay_tls(SSL* tls, int tls_fd, int plain) {
    pollfd ends[2] = {{tls_fd, POLLIN, 0}, {plain, POLLIN, 0}};
    char buffer[64 * 1024];
    for (;;) {
        // Bytes that the session has already decrypted wait for no socket.
        if (SSL_pending(tls) == 0 && ::poll(ends, 2, -1) < 0) return;
        if (SSL_pending(tls) > 0 || (ends[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const int got = SSL_read(tls, buffer, static_cast<int>(sizeof buffer));
            if (got <= 0 || !send_all(plain, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
        }
        if ((ends[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(plain, buffer, sizeof buffer, 0);
            if (got <= 0 || SSL_write(tls, buffer, static_cast<int>(got)) <= 0) return;
        }
        // Cleared because, when poll was skipped, stale revents from an earlier round would
        // otherwise start a recv on the plain socket that might block.
        ends[0].revents = ends[1].revents = 0;
    }
}

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Field names keep their case and their order; repeated fields are all kept.
struct Head {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> fields;

    // `name` in lower case.
    [[nodiscard]] std::optional<std::string> field(std::string_view name) const {
        // Returns the first match. Only the stored key is lower-cased, so `name` must already be
        // lower case.
        for (const auto& [key, value] : fields)
            if (lower_case(key) == name) return value;
        return std::nullopt;
    }
};

Head parse_head(const std::string& text) {
    Head head;
    std::size_t line_end = text.find("\r\n");
    const std::string request_line = text.substr(0, line_end);
    const auto first = request_line.find(' ');
    const auto second = request_line.find(' ', first + 1);
    head.method = request_line.substr(0, first);
    head.target = request_line.substr(first + 1, second - first - 1);
    // The head ends with CRLF, so the last find lands two bytes before the end and the loop stops
    // there.
    while (line_end + 2 < text.size()) {
        const std::size_t start = line_end + 2;
        line_end = text.find("\r\n", start);
        const std::string line = text.substr(start, line_end - start);
        const auto colon = line.find(':');
        // Lines without a colon are skipped.
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        // Only leading spaces are stripped: "  v" becomes "v", while tabs and trailing spaces
        // stay.
        value.erase(0, value.find_first_not_of(' '));
        head.fields.emplace_back(line.substr(0, colon), value);
    }
    return head;
}

}  // namespace

LoggingProxy::LoggingProxy(Tls tls, const std::string& named) {
    if (tls != Tls::Off) {
        credentials_ = std::make_unique<TestCredentials>(tls, named);
        tls_.reset(SSL_CTX_new(TLS_server_method()));
        if (!tls_ || SSL_CTX_use_certificate(tls_.get(), credentials_->certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(tls_.get(), credentials_->key()) != 1)
            throw std::runtime_error("cannot set up the logging proxy's TLS");
    }
    // The address is zero-initialised, so port 0 lets the system pick one; getsockname reads it
    // back.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(proxy_address);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot set up the logging proxy");
    port_ = ntohs(address.sin_port);
    // The acceptor starts last, once port_ and the TLS context are ready.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// accept_loop appends to connections_ without the lock, so it must be stopped and joined first.
// Shutting down the listener makes its accept4 fail. Shutting down each open socket then wakes
// recv or poll in the connection threads, so their joins can finish.
LoggingProxy::~LoggingProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        for (const int fd : open_sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& connection : connections_) connection.join();
}

std::string LoggingProxy::address(const std::string& scheme) const {
    // The address matches proxy_address.
    return (scheme.empty() ? "" : scheme + "://") + "127.0.0.2:" + std::to_string(port_);
}

void LoggingProxy::require_credentials(const std::string& authorization) {
    std::lock_guard lock(mutex_);
    // Held under the mutex because connection threads read it. It applies to every request read
    // after this call.
    required_ = authorization;
}

std::vector<ProxiedRequest> LoggingProxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoggingProxy::accept_loop() {
    for (;;) {
        // Each client is listed before its thread starts, so the destructor can shut it down.
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        {
            std::lock_guard lock(mutex_);
            open_sockets_.push_back(client);
        }
        connections_.emplace_back([this, client] { connection(client); });
    }
}

// An https proxy's connection: the handshake, then the requests that come through the session
// served as a plain connection's would be, on one end of a socket pair whose other end the
// session relays.
void LoggingProxy::connection(int client) {
    // A plain proxy serves the socket directly, and serve closes it.
    if (!tls_) return serve(client);
    // A client that hangs up makes the session's writes raise SIGPIPE, which would end the test
    // process: held back on this thread and its relay, the writes fail instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    SSL* session = SSL_new(tls_.get());
    int pair[2] = {-1, -1};
    // A failed handshake skips straight to cleanup, so nothing is logged for that client.
    if (session != nullptr && SSL_set_fd(session, client) == 1 && SSL_accept(session) == 1 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        {
            std::lock_guard lock(mutex_);
            // pair[0] is listed so the destructor can wake serve; serve's track removes and closes
            // it. pair[1] belongs to this function alone.
            open_sockets_.push_back(pair[0]);
        }
        // The pump decrypts the client's bytes into pair[1] and encrypts what serve writes back.
        // Shutting pair[1] when the relay ends makes serve's reads on pair[0] reach their end.
        std::thread pump([&] {
            relay_tls(session, client, pair[1]);
            ::shutdown(pair[1], SHUT_RDWR);
        });
        serve(pair[0]);
        // Joined before pair[1] is closed and the session freed, because the pump uses both.
        pump.join();
        ::close(pair[1]);
    }
    SSL_free(session);
    std::lock_guard lock(mutex_);
    // accept_loop listed the client socket, so it is removed and closed here, whether or not the
    // handshake succeeded.
    open_sockets_.erase(std::ranges::find(open_sockets_, client));
    ::close(client);
}

// Reads several heads on one connection, so a request refused with 407 can be retried with
// credentials. A request that is forwarded or tunnelled ends the loop, since its relay then owns
// the connection.
void LoggingProxy::serve(int client) {
    int server = -1;
    // The close happens under the same lock as the destructor's shutdowns, so the destructor never
    // shuts a number that was closed and reused meanwhile.
    const auto track = [&](int fd, bool open) {
        std::lock_guard lock(mutex_);
        if (open) {
            open_sockets_.push_back(fd);
        } else {
            open_sockets_.erase(std::ranges::find(open_sockets_, fd));
            ::close(fd);
        }
    };
    std::string pending;
    while (const std::optional<std::string> text = read_head(client, pending)) {
        const Head head = parse_head(*text);
        // Logged before the credentials check, so refused requests appear in requests() too.
        ProxiedRequest logged{
            head.method, head.target, {}, head.field("proxy-authorization"), head.field("authorization")};
        std::string path;
        if (head.method == "CONNECT") {
            logged.destination = head.target;
        } else {
            std::string authority = head.field("host").value_or("");
            path = head.target;
            if (head.target.starts_with("http://")) {
                const auto slash = head.target.find('/', 7);
                authority = head.target.substr(7, slash - 7);
                path = slash == std::string::npos ? "/" : head.target.substr(slash);
            }
            logged.destination = "http://" + authority + path;
        }
        bool refused = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(logged);
            // Refused when credentials are required and the header is missing or differs in any
            // byte.
            refused = required_ && logged.authorization != required_;
        }
        if (refused) {
            if (!send_all(client,
                          "HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n"))
                break;
            continue;
        }
        // Without a Host header the authority is empty, connect_to fails, and the client is
        // answered 502.
        const std::string authority =
            head.method == "CONNECT" ? head.target : logged.destination.substr(7, logged.destination.find('/', 7) - 7);
        server = connect_to(authority);
        if (server < 0) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        track(server, true);
        if (head.method == "CONNECT") {
            // After the 200, bytes pass through untouched; nothing further on this connection is
            // parsed or logged.
            if (send_all(client, "HTTP/1.1 200 Connection Established\r\n\r\n")) relay(client, server);
            break;
        }
        std::string forwarded = head.method + " " + path + " HTTP/1.1\r\n";
        for (const auto& [name, value] : head.fields) {
            const std::string lower = lower_case(name);
            // Hop-by-hop fields and the proxy credentials are dropped. "Connection: close" makes
            // the server end after one answer, which ends the relay.
            if (lower != "connection" && lower != "proxy-connection" && lower != "proxy-authorization")
                forwarded += name + ": " + value + "\r\n";
        }
        forwarded += "Connection: close\r\n\r\n";
        if (send_all(server, forwarded)) relay(server, client);
        break;
    }
    if (server >= 0) track(server, false);
    track(client, false);
}

}  // namespace kestrelvane::testing
