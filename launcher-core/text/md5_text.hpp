#pragma once

#include <string_view>

#include "launcher-core/text/ascii_case.hpp"

namespace kestrelvane {

// How MD5 is written where the launcher reads it: the digest's name in the configuration and in
// the manifest, and the digests themselves in hexadecimal.

inline constexpr std::string_view md5_name = "md5";

// The name in any letter case, folding only A to Z, with nothing around it: "MD5" names MD5,
// "Md5 " does not.
constexpr bool names_md5(std::string_view algorithm) { return ascii_equal_ignoring_case(algorithm, md5_name); }

// Two digests in hexadecimal are one when they differ at most in the letter case of their digits.
constexpr bool same_md5_digest(std::string_view a, std::string_view b) { return ascii_equal_ignoring_case(a, b); }

}  // namespace kestrelvane
