#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrelvane::webshell {

// The link-opening facility hands addresses to the desktop's default handler.
struct ShellOpenSettings {};

// Whether an address may be handed to the desktop's default handler: only http, https, mailto
// and tel addresses (any letter case in the scheme). Anything else, a file or a custom scheme
// above all, could start a local program, so it is refused with the text the page receives.
[[nodiscard]] std::expected<void, std::string> check_openable(std::string_view address);

}  // namespace kestrelvane::webshell
