#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url.hpp>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// URL parsing as the launcher needs it, over Boost.URL.
//
// Boost.URL keeps the scheme and the host exactly as written (HTTPS://Example.COM stays so) and
// the port as given. Where a rule relies on a parser that lower-cases them, compare through
// url_scheme / url_host below rather than the raw views.

// Parses an absolute URL (a scheme, then the rest, fragment allowed) with no base. On failure the
// parser's error: text is its message ("mismatch", "leftover", ...), debug a short debug form.
[[nodiscard]] std::expected<boost::urls::url, WrappedError> parse_absolute_url(std::string_view text);

// The scheme that `text` starts with, as RFC 3986 writes one (ALPHA *( ALPHA / DIGIT / "+" /
// "-" / "." )) and without the ":" that must follow it; none when the text starts otherwise.
[[nodiscard]] std::optional<std::string_view> leading_scheme(std::string_view text);

// The URL's scheme, ASCII lower-cased.
[[nodiscard]] std::string url_scheme(const boost::urls::url_view_base& url);

// The URL's host as written in the URL, ASCII lower-cased when it is a registered name; empty
// when the URL has no authority or an empty host (file:///x, data:...).
[[nodiscard]] std::string url_host(const boost::urls::url_view_base& url);

// What tells one server from another.
struct UrlOrigin {
    std::string scheme;                 // lower case
    std::string host;                   // as url_host gives it; empty when the URL names none
    std::optional<std::uint16_t> port;  // only when it is not the scheme's default

    friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

// The URL's origin: http://a and HTTP://A:80 are one. Fails (InvalidPort) for a port beyond
// 16 bits, which the grammar takes.
[[nodiscard]] std::expected<UrlOrigin, WrappedError> url_origin(const boost::urls::url_view_base& url);

// The WrappedError for a Boost.URL error code.
[[nodiscard]] WrappedError url_error(const boost::system::error_code& error);

}  // namespace kestrelvane
