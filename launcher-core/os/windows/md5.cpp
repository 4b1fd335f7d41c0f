/*
 * Computes MD5 digests through Windows CNG. One process-wide algorithm provider, opened on first
 * use, backs a separate hash object for each Md5 value. Callers start a value, feed it with
 * update, close it with finish, and call restart to begin another digest. Every failure comes back
 * as an IoError whose text carries the NTSTATUS in hex.
 */
#ifdef _WIN32

#include "launcher-core/os/md5.hpp"

#include <cstdio>
#include <string>

#include <windows.h>
#include <bcrypt.h>

#ifdef _MSC_VER
#pragma comment(lib, "bcrypt")
#endif

namespace kestrelvane {

namespace {

IoError digest_failure(NTSTATUS status) {
    char text[64];
    // Negative NTSTATUS values are the failures. The 64-byte buffer holds the fixed text plus
    // eight hex digits.
    std::snprintf(text, sizeof text, "MD5 computation failed (status 0x%08lx)", static_cast<unsigned long>(status));
    return IoError::other(text);
}

// mingw-w64 10 has no BCRYPT_MD5_ALG_HANDLE, so the provider is opened once for the process.
struct Md5Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    NTSTATUS status = 0;

    // The open status is kept rather than thrown. Each create() checks it, so a failed open makes
    // every hash fail instead of the process.
    Md5Provider() { status = ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0); }
    ~Md5Provider() {
        // The handle is closed only when the open succeeded, that is when the status is
        // non-negative.
        if (status >= 0) ::BCryptCloseAlgorithmProvider(handle, 0);
    }
    Md5Provider(const Md5Provider&) = delete;
    Md5Provider& operator=(const Md5Provider&) = delete;
};

const Md5Provider& md5_provider() {
    // The function-local static opens the provider once, on first call, with thread-safe
    // initialisation, and closes it at process exit.
    static const Md5Provider provider;
    return provider;
}

}  // namespace

struct Md5::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;

    Context() = default;
    ~Context() {
        if (hash) ::BCryptDestroyHash(hash);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // A new hash object. No object buffer: the system allocates the hash state itself.
    std::expected<void, IoError> create() {
        const auto& provider = md5_provider();
        if (provider.status < 0) return std::unexpected(digest_failure(provider.status));
        // With no object buffer and no secret, this is an unkeyed hash whose state the system
        // allocates.
        const NTSTATUS status = ::BCryptCreateHash(provider.handle, &hash, nullptr, 0, nullptr, 0, 0);
        if (status < 0) {
            // Clearing the field keeps the destructor from destroying a handle that was never
            // created.
            hash = nullptr;
            return std::unexpected(digest_failure(status));
        }
        return {};
    }
};

Md5::Md5(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;
Md5::~Md5() = default;

std::expected<Md5, IoError> Md5::start() {
    auto context = std::make_unique<Context>();
    if (auto created = context->create(); !created) return std::unexpected(created.error());
    return Md5(std::move(context));
}

// A finished hash object takes no more data: it is replaced.
std::expected<void, IoError> Md5::restart() {
    // Clearing the field right after destroying the object leaves hash null if create() then
    // fails.
    if (context_->hash) ::BCryptDestroyHash(context_->hash);
    context_->hash = nullptr;
    return context_->create();
}

std::expected<void, IoError> Md5::update(std::span<const std::byte> bytes) {
    // BCryptHashData takes a ULONG count, so a very large span goes in pieces.
    while (!bytes.empty()) {
        // For example, a 5 GiB span goes in as 2147483647, 2147483647 and 1073741826 bytes.
        const ULONG piece = bytes.size() > 0x7fffffff ? 0x7fffffff : static_cast<ULONG>(bytes.size());
        auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
        const NTSTATUS status = ::BCryptHashData(context_->hash, data, piece, 0);
        if (status < 0) return std::unexpected(digest_failure(status));
        bytes = bytes.subspan(piece);
    }
    return {};
}

std::expected<Md5::Digest, IoError> Md5::finish() {
    Digest digest{};
    // BCryptFinishHash fails unless the output length equals the 16-byte MD5 size. After this call
    // the object takes no more data until restart.
    const NTSTATUS status = ::BCryptFinishHash(context_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (status < 0) return std::unexpected(digest_failure(status));
    return digest;
}

}  // namespace kestrelvane

#endif
