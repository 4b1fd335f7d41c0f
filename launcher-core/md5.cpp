/*
 * Wraps OpenSSL's EVP digest calls into a reusable MD5 hasher. State owns the fetched algorithm
 * and one context, and frees both together. For each input, start initialises the context, update
 * feeds bytes and finish writes the digest as lowercase hex. After finish, start can begin the
 * next input on the same context.
 */
#include "launcher-core/md5.hpp"

#include <array>

#include <openssl/evp.h>

namespace kestrelvane {

namespace {

// Two digits per byte, high nibble first: 0x3c becomes "3c", so MD5's 16 bytes give 32 characters.
std::string hex_lower(const unsigned char* bytes, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(std::size_t{length} * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

IoError digest_failure() { return IoError::other("MD5 computation failed"); }

}  // namespace

// The algorithm is fetched once: passing EVP_md5() to every start looks it up again each time,
// which costs as much as hashing a small file.
struct Md5::State {
    // Either pointer may come back null; start checks both, so the failure surfaces as an error
    // there rather than in the constructor.
    EVP_MD* algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        EVP_MD_CTX_free(context);
        EVP_MD_free(algorithm);
    }
};

Md5::Md5() : state_(std::make_unique<State>()) {}
Md5::~Md5() = default;
// A moved-from Md5 holds no State, so only assignment or destruction may follow on it.
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

std::expected<void, IoError> Md5::start() {
    if (state_->algorithm == nullptr || state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, state_->algorithm, nullptr) != 1)
        return std::unexpected(digest_failure());
    return {};
}

std::expected<void, IoError> Md5::update(std::span<const std::byte> bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) return std::unexpected(digest_failure());
    return {};
}

std::expected<std::string, IoError> Md5::finish() {
    // Sized for the largest digest the library supports; length reports the bytes written, 16 for
    // MD5.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1) return std::unexpected(digest_failure());
    return hex_lower(digest.data(), length);
}

}  // namespace kestrelvane
