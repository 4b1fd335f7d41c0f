#pragma once

#include <expected>
#include <optional>
#include <string>

#include <boost/url/url.hpp>

#include "webshell/context.hpp"

namespace kestrelvane::webshell {

// The address a window's page resolves to: an external page as parsed, an application page
// against the frontend address. Error: the text the window builder answers.
[[nodiscard]] std::expected<std::string, std::string> page_address(const WindowPage& page,
                                                                   const std::optional<boost::urls::url>& frontend);

}  // namespace kestrelvane::webshell
