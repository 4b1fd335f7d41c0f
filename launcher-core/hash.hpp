#pragma once

#include <filesystem>
#include <string>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// The file's MD5 as 32 lower-case hexadecimal digits, streamed in 256 KiB reads. Open failure:
// LocalFileReadFailed; read failure: LocalHashFailed; both carry `path` as passed.
[[nodiscard]] Result<std::string> hash_file_md5(const std::filesystem::path& path);

}  // namespace kestrelvane
