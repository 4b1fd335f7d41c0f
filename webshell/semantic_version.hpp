#pragma once

#include <cstdint>
#include <string>

namespace kestrelvane::webshell {

// Major.minor.patch with optional pre-release and build metadata (Semantic Versioning 2.0.0).
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // without the leading "-"; empty: none
    std::string build;        // without the leading "+"; empty: none

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "0.1.0", "1.2.3-rc.1+build.5".
[[nodiscard]] std::string to_string(const SemanticVersion& version);

}  // namespace kestrelvane::webshell
