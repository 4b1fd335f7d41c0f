#include "launcher-core/hash.hpp"

#include <array>
#include <memory>
#include <span>

#include <openssl/evp.h>

#include "launcher-core/os/file_reader.hpp"

namespace kestrelvane {

namespace {

// One read's worth: large enough to keep the disk busy, small enough that memory does not grow
// with the file.
constexpr std::size_t read_buffer_size = 262'144;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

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

// OpenSSL fails here only when it cannot allocate or the digest is unavailable; the caller
// reports that as a failure to hash the file.
IoError digest_failure() { return IoError::other("MD5 computation failed"); }

}  // namespace

Result<std::string> hash_file_md5(const std::filesystem::path& path) {
    auto reader = FileReader::open(path);
    if (!reader) return std::unexpected(LauncherError::local_file_read_failed(path, reader.error().message()));

    const auto hash_failed = [&](const IoError& error) {
        return std::unexpected(LauncherError::local_hash_failed(path, error.message()));
    };

    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return hash_failed(digest_failure());

    // Not zero-filled: a quarter megabyte of memset per file is most of hashing a small one.
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(read_buffer_size);
    for (;;) {
        const auto count = reader->read(std::span(buffer.get(), read_buffer_size));
        if (!count) return hash_failed(count.error());
        if (*count == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), *count) != 1) return hash_failed(digest_failure());
    }

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return hash_failed(digest_failure());
    return hex_lower(digest.data(), length);
}

}  // namespace kestrelvane
