#include "launcher-core/text/url_credentials.hpp"

namespace kestrelvane {

namespace {

constexpr std::string_view authority_start = "://";

bool ends_authority(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
    return std::string_view("/?#\"<>`").find(c) != std::string_view::npos;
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

}  // namespace kestrelvane
