#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// The address of a manifest path's file: its "/"-pieces, each percent-encoded and followed by
// "/", resolved one by one against data_url (RFC 3986 5.2), the final "/" removed. Url on failure.
[[nodiscard]] Result<std::string> build_download_url(std::string_view data_url, std::string_view manifest_path);

// Every byte but A-Z a-z 0-9 - . _ ~ becomes %HH (upper-case hex).
[[nodiscard]] std::string percent_encode_segment(std::string_view piece);

// The folder ".kestrelvane" under base_dir, resolved by the path rules, where downloads wait.
[[nodiscard]] Result<std::filesystem::path> temp_download_folder(const std::filesystem::path& base_dir);

// A fresh file name "<uuid v4>.kestrelvane.tmp" for the temporary folder. Tests nothing there.
[[nodiscard]] Result<std::string> temp_download_name();

// Whether `name` has the form that temp_download_name gives: a version-4 UUID in lower-case
// hexadecimal with hyphens, then ".kestrelvane.tmp", 52 characters in all.
[[nodiscard]] bool is_temp_download_name(std::string_view name);

}  // namespace kestrelvane
