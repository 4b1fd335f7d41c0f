#include "launcher-core/hash.hpp"

#include <array>
#include <memory>
#include <span>

#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/md5.hpp"

namespace kestrelvane {

namespace {

// One read's worth: large enough to keep the disk busy, small enough that memory does not grow
// with the file.
constexpr std::size_t read_buffer_size = 262'144;

std::string hex_lower(const Md5::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace

Result<std::string> hash_file_md5(const std::filesystem::path& path) {
    auto reader = FileReader::open(path);
    if (!reader) return std::unexpected(LauncherError::local_file_read_failed(path, reader.error().message()));

    const auto hash_failed = [&](const IoError& error) {
        return std::unexpected(LauncherError::local_hash_failed(path, error.message()));
    };

    auto md5 = Md5::start();
    if (!md5) return hash_failed(md5.error());

    // Not zero-filled: a quarter megabyte of memset per file is most of hashing a small one.
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(read_buffer_size);
    for (;;) {
        const auto count = reader->read(std::span(buffer.get(), read_buffer_size));
        if (!count) return hash_failed(count.error());
        if (*count == 0) break;
        if (auto updated = md5->update(std::span(buffer.get(), *count)); !updated) return hash_failed(updated.error());
    }

    const auto digest = md5->finish();
    if (!digest) return hash_failed(digest.error());
    return hex_lower(*digest);
}

}  // namespace kestrelvane
