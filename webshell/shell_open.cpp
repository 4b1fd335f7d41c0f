/*
 * Decides, by URI scheme alone, whether an address may go to the desktop's default handler, and
 * returns the refusal text otherwise.
 */
#include "webshell/shell_open.hpp"

#include <array>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace kestrelvane::webshell {

std::expected<void, std::string> check_openable(std::string_view address) {
    const auto parsed = boost::urls::parse_uri(address);
    // parse_uri requires a scheme, so a relative reference such as "/docs" fails here.
    if (!parsed) return std::unexpected(fmt::format("Not allowed to open {}: it is not an absolute address", address));
    // Boost.URL keeps the scheme as written.
    std::string scheme(parsed->scheme());
    // Lowercases ASCII letters only, so "HTTPS" matches "https".
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    constexpr std::array<std::string_view, 4> openable{"http", "https", "mailto", "tel"};
    for (const auto allowed : openable)
        if (scheme == allowed) return {};
    return std::unexpected(
        fmt::format("Not allowed to open {}: only http, https, mailto and tel addresses are opened", address));
}

}  // namespace kestrelvane::webshell
