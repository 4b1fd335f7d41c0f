#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrelvane::webshell {

// Copying, printing and comparing a JSON value recurse once per level, so a page could end the
// process with a value nested deep enough. Arguments nested deeper than this are refused unread.
inline constexpr std::size_t max_argument_depth = 128;

// The arguments of a command from the JSON text the page sent. Error: the text the page's call
// rejects with, for text nested deeper than max_argument_depth or that is no JSON.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_arguments(std::string_view command,
                                                                         std::string_view text);

}  // namespace kestrelvane::webshell
