#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "launcher-core/error.hpp"
#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/md5.hpp"

namespace kestrelvane {

// Hashes files one after another with one read buffer, so that a check of many small files
// does not allocate a quarter megabyte for each.
class FileHasher {
public:
    FileHasher();

    // The MD5 of a file opened with FileReader::open_without_waiting, whose status is `status`,
    // as 32 lower-case hexadecimal digits, streamed in 256 KiB reads. Anything but a regular
    // file or a folder is LocalFileReadFailed ("not a regular file: a FIFO"): reading it could
    // wait forever or never end. A failed read is LocalHashFailed. Both carry `path`.
    [[nodiscard]] Result<std::string> hash(FileReader& reader, const FileStatus& status,
                                           const std::filesystem::path::string_type& path);

private:
    std::unique_ptr<std::byte[]> buffer_;
    std::optional<Md5> md5_;  // one context for every file, set up at the first
};

// Opens `path` and hashes it as FileHasher::hash does; a failed open is LocalFileReadFailed.
[[nodiscard]] Result<std::string> hash_file_md5(const std::filesystem::path& path);

// The same for the outcome of opening the file at `path` some other way (relative to a folder,
// say) with FileReader::open_without_waiting.
[[nodiscard]] Result<std::string> hash_opened_file(std::expected<FileReader, IoError> reader,
                                                   const std::filesystem::path& path);

}  // namespace kestrelvane
