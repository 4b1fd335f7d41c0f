#include "webshell/access/url_pattern.hpp"

namespace kestrelvane::webshell {

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string text) {
    return std::unexpected("URL patterns are not supported yet: " + text);
}

bool UrlPattern::test(const UrlParts&) const { return false; }

bool UrlPattern::Matcher::matches(std::string_view) const { return false; }

}  // namespace kestrelvane::webshell
