/*
 * Builds the test fixtures for patch manifests: hex MD5 digests, manifest entries made from file
 * content, the TOML text of a version-1 manifest, and repeatable filler bytes. entry_for uses
 * md5_hex, and manifest_toml writes entries in the order it is given them.
 */
#include "support/manifest_builder.hpp"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>

namespace kestrelvane::testing {

namespace {

// A TOML basic string: only the backslash and the double quote need escaping in test paths.
std::string toml_string(std::string_view text) {
    // Wraps the text in quotes and puts a backslash before each backslash or double quote, so a"b
    // becomes "a\"b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string md5_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Each digest byte becomes two digits, high nibble first: 0xa5 gives "a5", so the 16 bytes of
    // MD5 give 32 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

ManifestLine entry_for(std::string path, std::string_view content) {
    return ManifestLine{std::move(path), content.size(), md5_hex(content)};
}

std::string manifest_toml(const std::vector<ManifestLine>& entries) {
    std::string text = "manifest_version = 1\nhash_algorithm = \"md5\"\n";
    for (const ManifestLine& entry : entries) {
        text += "\n[[files]]\npath = " + toml_string(entry.path) + "\nsize = " + std::to_string(entry.size) +
                "\nmd5 = " + toml_string(entry.md5) + "\n";
    }
    // With no entries no [[files]] table is written, so an explicit empty array keeps the files
    // key present.
    if (entries.empty()) text += "files = []\n";
    return text;
}

std::string patterned_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251 + seed * 7) & 0xff);
    return bytes;
}

}  // namespace kestrelvane::testing
