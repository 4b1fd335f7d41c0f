#include "launcher-core/net/download_url.hpp"

#include <fmt/format.h>

#include "launcher-core/net/url.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

Result<boost::urls::url> parse_url(std::string_view text) {
    auto url = parse_absolute_url(text);
    if (!url) return std::unexpected(LauncherError::url(std::move(url).error()));
    return std::move(url).value();
}

// Boost.URL's resolve also normalises the merged path: it decodes every %XX whose character may
// stand in a path, so %2B becomes "+" and even %2F becomes "/", which changes the address the
// server sees. Standard resolution decodes nothing. Writing each "%" of the path as %25 keeps
// the triplets out of its reach; the shield comes off after the last piece.
std::string shield_percent_signs(std::string_view encoded_path) {
    std::string shielded;
    shielded.reserve(encoded_path.size());
    for (const char c : encoded_path) {
        if (c == '%')
            shielded += "%25";
        else
            shielded += c;
    }
    return shielded;
}

std::string remove_percent_shield(std::string_view shielded_path) {
    std::string path;
    path.reserve(shielded_path.size());
    for (std::size_t i = 0; i < shielded_path.size(); ++i) {
        path += shielded_path[i];
        if (shielded_path[i] == '%') i += 2;  // every "%" here is the start of a shield's "%25"
    }
    return path;
}

// The URL's text with its path put through `rewrite`. Boost.URL's set_encoded_path does not
// serve: beside an authority it writes the path "/" as "/./" and "//a" as "/.//a".
std::string with_path_rewritten(const boost::urls::url& url, std::string (*rewrite)(std::string_view)) {
    const std::string_view text(url.buffer().data(), url.buffer().size());
    const auto path = url.encoded_path();
    const auto start = static_cast<std::size_t>(path.data() - text.data());
    return fmt::format("{}{}{}", text.substr(0, start), rewrite(std::string_view(path.data(), path.size())),
                       text.substr(start + path.size()));
}

// Resolves one encoded piece, followed by "/", against the current address (RFC 3986 5.2): the
// last segment of the current path, its query and its fragment give way to the piece.
Result<void> resolve_piece(boost::urls::url& current, std::string_view encoded_piece) {
    const auto text = fmt::format("{}/", shield_percent_signs(encoded_piece));
    const auto reference = boost::urls::parse_relative_ref(text);
    if (!reference) return std::unexpected(LauncherError::url(url_error(reference.error())));
    boost::urls::url resolved;
    const auto outcome = boost::urls::resolve(current, *reference, resolved);
    if (!outcome) return std::unexpected(LauncherError::url(url_error(outcome.error())));
    current = std::move(resolved);
    return {};
}

}  // namespace

std::string percent_encode_segment(std::string_view piece) {
    std::string encoded;
    encoded.reserve(piece.size());
    for (const char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += upper_hex[byte >> 4];
            encoded += upper_hex[byte & 0x0f];
        }
    }
    return encoded;
}

Result<std::string> build_download_url(std::string_view data_url, std::string_view manifest_path) {
    const auto parsed = KV_TRY(parse_url(data_url));
    auto current = KV_TRY(parse_url(with_path_rewritten(parsed, shield_percent_signs)));

    // Only "/" separates here; a backslash is an ordinary byte of its piece.
    for (std::size_t start = 0; start <= manifest_path.size();) {
        const auto end = std::min(manifest_path.find('/', start), manifest_path.size());
        const auto piece = manifest_path.substr(start, end - start);
        if (!piece.empty()) KV_TRY(resolve_piece(current, percent_encode_segment(piece)));
        start = end + 1;
    }

    std::string text = with_path_rewritten(current, remove_percent_shield);
    if (text.ends_with('/')) text.pop_back();
    const auto final_url = KV_TRY(parse_url(text));
    return std::string(final_url.buffer());
}

}  // namespace kestrelvane
