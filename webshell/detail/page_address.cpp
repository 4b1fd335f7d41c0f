/*
 * Turns a window's page into the address it opens. An external URL is parsed and returned in its
 * parsed form. An application path is parsed as a relative reference and resolved against the
 * frontend URL by Boost.URL's reference resolution.
 */
#include "webshell/detail/page_address.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

namespace kestrelvane::webshell {

std::expected<std::string, std::string> page_address(const WindowPage& page,
                                                     const std::optional<boost::urls::url>& frontend) {
    if (const auto* external = std::get_if<ExternalPage>(&page)) {
        const auto parsed = boost::urls::parse_uri(external->url);
        if (!parsed)
            return std::unexpected(fmt::format("invalid page address {}: {}", external->url, parsed.error().message()));
        return std::string(parsed->buffer());
    }
    const auto& path = std::get<AppPage>(page).path;
    // An application page has nothing to resolve against without a frontend, so this is an error
    // that names the path.
    if (!frontend) return std::unexpected(fmt::format("no frontend address to resolve the page {} against", path));
    const auto reference = boost::urls::parse_relative_ref(path);
    if (!reference)
        return std::unexpected(fmt::format("invalid application page {}: {}", path, reference.error().message()));
    boost::urls::url resolved;
    if (const auto result = boost::urls::resolve(*frontend, *reference, resolved); !result)
        return std::unexpected(fmt::format("cannot resolve the page {}: {}", path, result.error().message()));
    return std::string(resolved.buffer());
}

}  // namespace kestrelvane::webshell
