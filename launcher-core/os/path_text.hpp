#pragma once

#include <filesystem>
#include <string>

namespace kestrelvane {

// The text form of a path: on POSIX its bytes with ill-formed UTF-8 replaced by U+FFFD, on
// Windows its UTF-16 units with unpaired surrogates replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The quoted debug form of a path: as debug_quote, with each byte that is not part of valid
// UTF-8 written as \xHH (on Windows: each unpaired surrogate as \u{hex}).
std::string debug_quote_path(const std::filesystem::path& path);

}  // namespace kestrelvane
