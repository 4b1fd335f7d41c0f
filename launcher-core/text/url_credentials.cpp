#include "launcher-core/text/url_credentials.hpp"

#include <memory>
#include <optional>

#include <curl/curl.h>

namespace kestrelvane {

namespace {

constexpr std::string_view authority_start = "://";

bool ends_authority(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
    return std::string_view("/?#\"<>`").find(c) != std::string_view::npos;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// The length of one part of `url` as written; none when it has no such part.
std::optional<std::size_t> part_length(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    const std::unique_ptr<char, CurlTextDeleter> owned(text);
    return std::string_view(text).size();
}

// How long the user information is that libcurl's transfers read in `address` (user name,
// password and login options with their separators, as written); none when they read none or
// take no address from it. The flags are those with which a transfer reads its address.
std::optional<std::size_t> user_information_length(const std::string& address) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    const auto user = part_length(url.get(), CURLUPART_USER);
    if (!user) return std::nullopt;
    std::size_t length = *user;
    for (const CURLUPart part : {CURLUPART_PASSWORD, CURLUPART_OPTIONS})
        if (const auto separated = part_length(url.get(), part)) length += 1 + *separated;
    return length;
}

}  // namespace

std::string hide_url_credentials(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t start = text.find(authority_start, at);
        if (start == std::string_view::npos) {
            shown.append(text.substr(at));
            return shown;
        }
        const std::size_t authority = start + authority_start.size();
        std::size_t end = authority;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        shown.append(text.substr(at, authority - at));
        const std::string_view host_part = text.substr(authority, end - authority);
        const std::size_t at_sign = host_part.rfind('@');
        if (at_sign == std::string_view::npos) {
            shown.append(host_part);
        } else {
            shown.append(hidden_credentials);
            shown.append(host_part.substr(at_sign));
        }
        at = end;
    }
}

std::string hide_address_credentials(std::string_view address) {
    // libcurl reads the address up to its first NUL, as a transfer given it would.
    const std::string written(address.substr(0, address.find('\0')));
    // Only a scheme and the slashes after it come before the user information, and that ends
    // at the address's first "@".
    const std::size_t at_sign = written.find('@');
    const auto length = at_sign == std::string::npos ? std::nullopt : user_information_length(written);
    if (!length) return hide_url_credentials(address);
    const std::size_t start = *length <= at_sign ? at_sign - *length : 0;
    std::string shown(address.substr(0, start));
    shown.append(hidden_credentials);
    shown.append(address.substr(at_sign));
    return hide_url_credentials(shown);
}

}  // namespace kestrelvane
