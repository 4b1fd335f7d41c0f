#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "webshell/semantic_version.hpp"

namespace kestrelvane {

// Reads a version exactly as Semantic Versioning 2.0.0 writes it: MAJOR.MINOR.PATCH without
// leading zeros, an optional pre-release after "-" (dot-separated, numeric identifiers without
// leading zeros) and optional build metadata after "+". Each number must fit 64 bits.
// Error: why the text is no semantic version.
[[nodiscard]] std::expected<webshell::SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace kestrelvane
