#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/access/url_parts.hpp"

namespace kestrelvane::webshell {

// A URL pattern read from a constructor string ("https://*", "http://localhost:*") with no base
// URL, matching case-sensitively. Each of the eight components is a sequence of literal text
// and "*" wildcards (any run of characters, the empty one included); named groups, regular
// expression groups and modifiers are refused as unsupported. Unset components become "*"; a
// host given without a port makes the port empty; an unset, empty or "/" pathname and an unset or
// empty search or hash become "*"; a port equal to the scheme's default port is emptied.
class UrlPattern {
public:
    enum Component : std::uint8_t { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
    static constexpr std::size_t component_count = 8;

    // Error: a text saying where the constructor string is wrong.
    [[nodiscard]] static std::expected<UrlPattern, std::string> parse(std::string text);

    // True when every component of the URL matches the pattern's component.
    [[nodiscard]] bool test(const UrlParts& url) const;

    // The component's pattern string after construction ("*", "https", "").
    [[nodiscard]] const std::string& component(Component which) const { return patterns_[which]; }
    [[nodiscard]] const std::string& text() const { return text_; }

    // One compiled component: literal pieces, with a wildcard between each two of them.
    struct Matcher {
        std::vector<std::string> literals;
        [[nodiscard]] bool matches(std::string_view value) const;
    };

private:
    UrlPattern() = default;
    std::string text_;
    std::array<std::string, component_count> patterns_;
    std::array<Matcher, component_count> matchers_;
};

}  // namespace kestrelvane::webshell
