#include "launcher-core/patch/hash.hpp"

#include <span>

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

const char* kind_text(FileKind kind) {
    switch (kind) {
        case FileKind::fifo: return "a FIFO";
        case FileKind::character_device: return "a character device";
        case FileKind::block_device: return "a block device";
        case FileKind::socket: return "a socket";
        default: return "an unknown kind of file";
    }
}

}  // namespace

// Not zero-filled: a quarter megabyte of memset is most of hashing a small file.
FileHasher::FileHasher() : buffer_(std::make_unique_for_overwrite<std::byte[]>(read_buffer_size)) {}

Result<std::string> FileHasher::hash(FileReader& reader, const FileStatus& status,
                                     const std::filesystem::path::string_type& path) {
    // A folder goes on to its read, which fails, as it always has.
    if (status.kind != FileKind::regular && status.kind != FileKind::directory)
        return std::unexpected(
            LauncherError::local_file_read_failed(path, std::string("not a regular file: ") + kind_text(status.kind)));

    const auto hash_failed = [&](const IoError& error) {
        return std::unexpected(LauncherError::local_hash_failed(path, error.message()));
    };
    if (md5_) {
        if (const auto restarted = md5_->restart(); !restarted) return hash_failed(restarted.error());
    } else {
        auto started = Md5::start();
        if (!started) return hash_failed(started.error());
        md5_.emplace(std::move(*started));
    }
    Md5& md5 = *md5_;

    const std::span buffer(buffer_.get(), read_buffer_size);
    std::uint64_t total = 0;
    for (;;) {
        const auto count = reader.read(buffer);
        if (!count) return hash_failed(count.error());
        if (*count == 0) break;
        if (const auto updated = md5.update(buffer.first(*count)); !updated) return hash_failed(updated.error());
        total += *count;
        // A regular file that came back short at its recorded length is at its end: this
        // spares the read of nothing that would only confirm it, one call in four per file.
        if (status.kind == FileKind::regular && *count < buffer.size() && total == status.length) break;
    }

    const auto digest = md5.finish();
    if (!digest) return hash_failed(digest.error());
    return hex_lower(*digest);
}

Result<std::string> hash_file_md5(const std::filesystem::path& path) {
    return hash_opened_file(FileReader::open_without_waiting(path), path);
}

Result<std::string> hash_opened_file(std::expected<FileReader, IoError> reader, const std::filesystem::path& path) {
    if (!reader) return std::unexpected(LauncherError::local_file_read_failed(path, reader.error().message()));
    const auto status = reader->status();
    if (!status) return std::unexpected(LauncherError::local_file_read_failed(path, status.error().message()));
    FileHasher hasher;
    return hasher.hash(*reader, *status, path.native());
}

}  // namespace kestrelvane
