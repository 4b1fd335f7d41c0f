/*
 * Builds throw-away X.509 keys and certificates with OpenSSL for TLS tests. Identity owns one key
 * and one certificate, and signs the certificate either with an issuer Identity or with its own
 * key. The two authorities are function-local statics, made on first use and kept for the whole
 * process. make_identity turns a Tls kind into the issuer, key type, digest and
 * subject-alternative-name text that make one certificate fail in a chosen way. TestCredentials
 * holds that Identity, and test_authority_pem exports the test authority in PEM form.
 */
#include "support/test_certificates.hpp"

#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace kestrelvane::testing {

namespace {

using Extensions = std::vector<std::pair<int, std::string>>;

// Certificates of one process, each with a serial of its own.
long next_serial() {
    // Atomic, so identities built on several threads still get distinct serials: 1, 2, 3 and so
    // on, in order of creation.
    static std::atomic<long> serial{1};
    return serial++;
}

}  // namespace

// A key and a certificate for it with `extensions`, signed by `issuer` (with `digest`), or by
// itself when there is none.
struct TestCredentials::Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    // The defaults are evaluated on each call, so each Identity made without `own_key` gets a
    // fresh P-256 key. Any key passed in is owned from then on and freed by the destructor.
    Identity(const std::string& common_name, const Identity* issuer, const Extensions& extensions,
             EVP_PKEY* own_key = EVP_EC_gen("P-256"), const EVP_MD* digest = EVP_sha256())
        : key(own_key) {
        certificate = X509_new();
        if (key == nullptr || certificate == nullptr) throw std::runtime_error("cannot make test credentials");
        // Version value 2 is X.509 v3, the version that allows the extensions added below.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), next_serial());
        // Valid from 3,600 seconds before now until 86,400 seconds after now, so a clock running
        // somewhat behind still accepts the certificate.
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
        // With no issuer the certificate names itself as issuer and is signed with its own key,
        // which makes it self-signed.
        const Identity& signer = issuer != nullptr ? *issuer : *this;
        X509_set_issuer_name(certificate, X509_get_subject_name(signer.certificate));
        X509V3_CTX context;
        // The context carries the signer's certificate, so that "hash" and "keyid:always" can
        // derive key identifiers from the subject and from the signer.
        X509V3_set_ctx(&context, signer.certificate, certificate, nullptr, nullptr, 0);
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) != 0;
            // X509_add_ext keeps its own copy, so this one is freed whether or not adding it
            // succeeded.
            X509_EXTENSION_free(extension);
            if (!added) throw std::runtime_error("cannot extend a test certificate");
        }
        if (X509_sign(certificate, signer.key, digest) == 0) throw std::runtime_error("cannot sign a test certificate");
    }
    ~Identity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;
};

namespace {

using Identity = TestCredentials::Identity;

// An authority: no revocation list, no responder, as a private one often is.
Extensions authority_extensions() {
    return {{NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,keyCertSign,cRLSign"},
            {NID_subject_key_identifier, "hash"}};
}

const Identity& test_authority() {
    static const Identity authority("Kestrelvane test authority", nullptr, authority_extensions());
    return authority;
}

const Identity& unknown_authority() {
    static const Identity authority("Kestrelvane unknown authority", nullptr, authority_extensions());
    return authority;
}

std::string names(Tls tls, const std::string& address) {
    switch (tls) {
        case Tls::DnsNameOnly: return "DNS:" + address;
        // Keeps everything from the first dot onward: "host.test.example" becomes
        // "DNS:*.test.example".
        case Tls::WildcardName: return "DNS:*" + address.substr(address.find('.'));
        case Tls::IpAddressOnly: return "IP:" + address;
        // Every other kind, TestAuthority among them, names the address both as an IP address and
        // as a DNS name.
        default: return "IP:" + address + ",DNS:" + address;
    }
}

std::unique_ptr<Identity> make_identity(Tls tls, const std::string& address) {
    if (tls == Tls::SelfSigned) return std::make_unique<Identity>(address, nullptr, Extensions{});
    const Extensions extensions{{NID_basic_constraints, "critical,CA:FALSE"},
                                {NID_ext_key_usage, "serverAuth"},
                                {NID_subject_alt_name, names(tls, address)},
                                {NID_authority_key_identifier, "keyid:always"}};
    // Only UnknownIssuer is signed by the second authority; every other kind is signed by the
    // trusted test authority.
    const Identity& issuer = tls == Tls::UnknownIssuer ? unknown_authority() : test_authority();
    EVP_PKEY* key = tls == Tls::Rsa1024Key ? EVP_RSA_gen(1024) : EVP_EC_gen("P-256");
    const EVP_MD* digest = tls == Tls::Sha1Signature ? EVP_sha1() : EVP_sha256();
    return std::make_unique<Identity>(address, &issuer, extensions, key, digest);
}

}  // namespace

TestCredentials::TestCredentials(Tls tls, const std::string& address) : identity_(make_identity(tls, address)) {}

TestCredentials::~TestCredentials() = default;

X509* TestCredentials::certificate() const { return identity_->certificate; }

EVP_PKEY* TestCredentials::key() const { return identity_->key; }

std::string test_authority_pem() {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, test_authority().certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    // The data pointer refers into the BIO's own buffer, so the text is copied out before the BIO
    // is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return pem;
}

}  // namespace kestrelvane::testing
