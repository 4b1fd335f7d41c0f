#include "support/loopback_server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kestrelvane::testing {

namespace {

using Extensions = std::vector<std::pair<int, const char*>>;

// Certificates of one process, each with a serial of its own.
long next_serial() {
    static std::atomic<long> serial{1};
    return serial++;
}

// A fresh key and a certificate for it, valid from an hour ago for a day, with `extensions` and
// signed by `issuer`, or by itself when there is none.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    Identity(const char* common_name, const Identity* issuer, const Extensions& extensions) {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        if (key == nullptr || certificate == nullptr) throw std::runtime_error("cannot make test credentials");
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), next_serial());
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0);
        const Identity& signer = issuer != nullptr ? *issuer : *this;
        X509_set_issuer_name(certificate, X509_get_subject_name(signer.certificate));
        X509V3_CTX context;
        X509V3_set_ctx(&context, signer.certificate, certificate, nullptr, nullptr, 0);
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) != 0;
            X509_EXTENSION_free(extension);
            if (!added) throw std::runtime_error("cannot extend a test certificate");
        }
        if (X509_sign(certificate, signer.key, EVP_sha256()) == 0)
            throw std::runtime_error("cannot sign a test certificate");
    }
    ~Identity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;
};

// The tests' certificate authority: no revocation list, no responder, as a private one often is.
const Identity& test_authority() {
    static const Identity authority("Kestrelvane test authority", nullptr,
                                    {{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                     {NID_subject_key_identifier, "hash"}});
    return authority;
}

Extensions server_extensions(LoopbackServer::Tls tls) {
    if (tls == LoopbackServer::Tls::SelfSigned) return {};
    return {{NID_basic_constraints, "critical,CA:FALSE"},
            {NID_ext_key_usage, "serverAuth"},
            // The address as a DNS name too: Wine's check of a name reads no other kind.
            {NID_subject_alt_name, "IP:127.0.0.1,DNS:127.0.0.1"},
            {NID_authority_key_identifier, "keyid:always"}};
}

}  // namespace

// The server's key and certificate for 127.0.0.1: self-signed, or signed by the tests' authority.
struct LoopbackServer::Credentials : Identity {
    explicit Credentials(Tls tls)
        : Identity("127.0.0.1", tls == Tls::SelfSigned ? nullptr : &test_authority(), server_extensions(tls)) {}
};

std::string test_authority_pem() {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, test_authority().certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return pem;
}

LoopbackServer::LoopbackServer(Tls tls, std::string address) : address_(std::move(address)) {
    if (tls != Tls::Off) {
        credentials_ = std::make_unique<Credentials>(tls);
        server_ = std::make_unique<httplib::SSLServer>(credentials_->certificate, credentials_->key);
        scheme_ = "https";
    } else {
        server_ = std::make_unique<httplib::Server>();
        scheme_ = "http";
    }
    if (!server_->is_valid()) throw std::runtime_error("cannot set up the loopback server");
    // Idle keep-alive connections should not hold up the end of a test. The server waits as
    // long for a connection's first request too, so a trusting client, which checks the
    // certificate between handshake and request (under Wine, slowly), is given a real server's
    // patience.
    server_->set_keep_alive_timeout(tls == Tls::TestAuthority ? 10 : 1);
    server_->Get(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    // Called for every answer, a malformed request's 400 included.
    server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(mutex_);
        methods_.push_back(request.method);
    });
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("cannot bind the loopback server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would go unnoticed and leave the loop running forever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return scheme_ + "://" + address_ + ":" + std::to_string(port_) + path;
}

void LoopbackServer::serve(const std::string& path, std::string body, int status, std::size_t chunk_size) {
    route(path, [body = std::move(body), status, chunk_size](const httplib::Request&, httplib::Response& response) {
        response.status = status;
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
                                                  const std::size_t length = std::min(chunk_size, body.size() - offset);
                                                  return sink.write(body.data() + offset, length);
                                              });
    });
}

void LoopbackServer::redirect(const std::string& path, const std::string& location, int status) {
    route(path, [location, status](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
        response.set_content("moved", "text/plain");
    });
}

void LoopbackServer::serve_cut(const std::string& path, std::string body, std::size_t announced_length) {
    route(path, [body = std::move(body), announced_length](const httplib::Request&, httplib::Response& response) {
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
        requests_.push_back(request.target);
        if (const auto found = routes_.find(request.path); found != routes_.end()) handler = found->second;
    }
    if (!handler) {
        response.status = 404;
        return;
    }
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
