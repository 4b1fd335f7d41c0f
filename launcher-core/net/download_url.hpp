#pragma once

#include <string>
#include <string_view>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// The address of a manifest path's file: its "/"-pieces, each percent-encoded and followed by
// "/", resolved one by one against data_url (RFC 3986 5.2), the final "/" removed. Url on failure.
[[nodiscard]] Result<std::string> build_download_url(std::string_view data_url, std::string_view manifest_path);

// Every byte but A-Z a-z 0-9 - . _ ~ becomes %HH (upper-case hex).
[[nodiscard]] std::string percent_encode_segment(std::string_view piece);

}  // namespace kestrelvane
