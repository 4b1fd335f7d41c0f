#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kestrelvane::testing {

// What a test server or proxy presents in its TLS handshake, if it speaks TLS.
enum class Tls : std::uint8_t {
    Off,
    SelfSigned,  // a certificate that no client trusts
    // Signed by test_authority_pem(), which a program trusts when a test says so
    // (support/trusted_authority.hpp), and naming the address both as an IP address and as a DNS
    // name.
    TestAuthority,
    // Certificates that fail in one way each; the others are as TestAuthority's.
    UnknownIssuer,  // signed by an authority in no store, sent without it
    DnsNameOnly,    // the address as a DNS name only
    WildcardName,   // "*." and the address's last three labels, as a DNS name
    IpAddressOnly,  // the address as an IP address only: the way to name one, so this one passes
    Sha1Signature,
    Rsa1024Key,
};

// A fresh key and a certificate of kind `tls` (not Off) for `address`, valid from an hour ago
// for a day.
class TestCredentials {
public:
    TestCredentials(Tls tls, const std::string& address);
    ~TestCredentials();
    TestCredentials(const TestCredentials&) = delete;
    TestCredentials& operator=(const TestCredentials&) = delete;

    [[nodiscard]] X509* certificate() const;
    [[nodiscard]] EVP_PKEY* key() const;

    struct Identity;  // the key and certificate, with how they are made

private:
    std::unique_ptr<Identity> identity_;
};

// The certificate, in PEM form, of the tests' own certificate authority: made once per test
// process and trusted nowhere unless a test installs it.
[[nodiscard]] std::string test_authority_pem();

}  // namespace kestrelvane::testing
