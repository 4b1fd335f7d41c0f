#include "launcher-core/url.hpp"

#include <fmt/format.h>

#include "launcher-core/text.hpp"

namespace kestrelvane {

WrappedError url_error(const boost::system::error_code& error) {
    std::string message = error.message();
    std::string debug = fmt::format("ParseError {{ code: \"{}:{}\", message: {} }}", error.category().name(),
                                    error.value(), debug_quote(message));
    return WrappedError{std::move(message), std::move(debug)};
}

std::expected<boost::urls::url, WrappedError> parse_absolute_url(std::string_view text) {
    // parse_uri, not parse_absolute_uri: the latter's grammar has no fragment, and page
    // addresses often carry one.
    auto parsed = boost::urls::parse_uri(boost::core::string_view(text.data(), text.size()));
    if (!parsed) return std::unexpected(url_error(parsed.error()));
    return boost::urls::url(*parsed);
}

std::string url_scheme(const boost::urls::url_view_base& url) {
    const auto scheme = url.scheme();
    return ascii_lower(std::string_view(scheme.data(), scheme.size()));
}

std::string url_host(const boost::urls::url_view_base& url) {
    if (!url.has_authority()) return {};
    const auto host = url.encoded_host();
    std::string text(host.data(), host.size());
    if (url.host_type() == boost::urls::host_type::name) return ascii_lower(text);
    return text;
}

}  // namespace kestrelvane
