/*
 * Wraps Boost.URL parsing into WrappedError results and derives normalized pieces of a URL: a
 * lower-cased scheme and host, and an origin whose port is kept only when it differs from the
 * scheme's default. parse_absolute_url parses the text and, on failure, rewrites the parser's
 * message into one the writer of the address can act on, keeping the code in the debug form from
 * url_error. leading_scheme decides which message applies.
 */
#include "launcher-core/net/url.hpp"

#include <fmt/format.h>

#include "launcher-core/text/text.hpp"

namespace kestrelvane {

// The message becomes the text, and the debug form holds the error's category name, its numeric
// value and the quoted message.
WrappedError url_error(const boost::system::error_code& error) {
    std::string message = error.message();
    std::string debug = fmt::format("ParseError {{ code: \"{}:{}\", message: {} }}", error.category().name(),
                                    error.value(), debug_quote(message));
    return WrappedError{std::move(message), std::move(debug)};
}

namespace {

// The parser's own codes ("leftover", "need more") mean little to the person who wrote the
// address; say what is wrong in their terms and keep the code in brackets.
WrappedError describe_parse_failure(std::string_view text, const boost::system::error_code& error) {
    WrappedError wrapped = url_error(error);
    // An empty text and a text without a scheme get fixed messages; only a text that has a scheme
    // keeps the parser's message, in brackets.
    if (text.empty())
        wrapped.text = "empty URL";
    else if (!leading_scheme(text))
        wrapped.text = "relative URL without a base";
    else
        wrapped.text = fmt::format("invalid URL syntax ({})", error.message());
    return wrapped;
}

// Only these schemes have a default here. For any other scheme, a written port always stays in the
// origin.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> leading_scheme(std::string_view text) {
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !is_alpha(text.front())) return std::nullopt;
    // Stops at the first ':' after a run of scheme characters: "c:/x" yields "c", and a text with
    // no ':' at all, like "example.com", yields none.
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

std::expected<boost::urls::url, WrappedError> parse_absolute_url(std::string_view text) {
    // parse_uri, not parse_absolute_uri: the latter's grammar has no fragment, and page
    // addresses often carry one.
    auto parsed = boost::urls::parse_uri(boost::core::string_view(text.data(), text.size()));
    if (!parsed) return std::unexpected(describe_parse_failure(text, parsed.error()));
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
    // Only a registered name is lower-cased; an address host keeps the form it was written in.
    if (url.host_type() == boost::urls::host_type::name) return ascii_lower(text);
    return text;
}

std::expected<UrlOrigin, WrappedError> url_origin(const boost::urls::url_view_base& url) {
    UrlOrigin origin{url_scheme(url), url_host(url), std::nullopt};
    if (url.has_port() && !url.port().empty()) {
        // The grammar takes any run of digits; a port must still fit 16 bits.
        unsigned long value = 0;
        // The digits are accumulated one by one, and the loop fails as soon as the value passes
        // 65535, so a long run cannot overflow; "080" reads as 80.
        for (const char digit : url.port()) {
            value = value * 10 + static_cast<unsigned long>(digit - '0');
            if (value > 65535) return std::unexpected(WrappedError{"invalid port number", "InvalidPort"});
        }
        if (default_port(origin.scheme) != value) origin.port = static_cast<std::uint16_t>(value);
    }
    return origin;
}

}  // namespace kestrelvane
