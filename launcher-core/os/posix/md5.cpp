#include "launcher-core/os/md5.hpp"

#include <openssl/evp.h>

namespace kestrelvane {

namespace {

// OpenSSL fails here only when it cannot allocate or the digest is unavailable.
IoError digest_failure() { return IoError::other("MD5 computation failed"); }

// The algorithm looked up once: handed EVP_md5(), every set-up looks it up again among the
// loaded providers, which costs more than hashing a small file. Never freed, as the process may
// still hash while it ends.
const EVP_MD* md5_algorithm() {
    static const EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return algorithm;
}

}  // namespace

struct Md5::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> evp;
};

Md5::Md5(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;
Md5::~Md5() = default;

std::expected<Md5, IoError> Md5::start() {
    auto context = std::make_unique<Context>();
    context->evp.reset(EVP_MD_CTX_new());
    if (!context->evp) return std::unexpected(digest_failure());
    Md5 md5(std::move(context));
    if (auto started = md5.restart(); !started) return std::unexpected(started.error());
    return md5;
}

std::expected<void, IoError> Md5::restart() {
    const EVP_MD* algorithm = md5_algorithm();
    if (algorithm == nullptr || EVP_DigestInit_ex(context_->evp.get(), algorithm, nullptr) != 1)
        return std::unexpected(digest_failure());
    return {};
}

std::expected<void, IoError> Md5::update(std::span<const std::byte> bytes) {
    if (EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()) != 1)
        return std::unexpected(digest_failure());
    return {};
}

std::expected<Md5::Digest, IoError> Md5::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->evp.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::unexpected(digest_failure());
    return digest;
}

}  // namespace kestrelvane
