#include "webshell/detail/request_text.hpp"

#include <charconv>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

namespace kestrelvane::webshell {
namespace {

constexpr std::size_t escape_length = 6;  // \uXXXX

// The code unit of a \uXXXX escape at the position, or none.
std::optional<unsigned> unicode_escape(std::string_view json, std::size_t at) {
    if (at + escape_length > json.size() || json.substr(at, 2) != "\\u") return std::nullopt;
    const char* digits = json.data() + at + 2;
    const char* end = json.data() + at + escape_length;
    unsigned unit = 0;
    const auto [stop, error] = std::from_chars(digits, end, unit, 16);
    if (error != std::errc() || stop != end) return std::nullopt;
    return unit;
}

bool high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The JSON text with each escape of a lone surrogate turned into an escape of U+FFFD.
std::string with_lone_surrogates_replaced(std::string_view json) {
    std::string replaced;
    replaced.reserve(json.size());
    std::size_t at = 0;
    while (at < json.size()) {
        if (json[at] != '\\' || at + 1 == json.size()) {
            replaced += json[at++];
            continue;
        }
        const auto unit = unicode_escape(json, at);
        if (!unit || (!high_surrogate(*unit) && !low_surrogate(*unit))) {
            replaced.append(json.substr(at, 2));  // an escape of its own: the character after `\` is no `\`
            at += 2;
            continue;
        }
        const auto next = unicode_escape(json, at + escape_length);
        if (high_surrogate(*unit) && next && low_surrogate(*next)) {
            replaced.append(json.substr(at, 2 * escape_length));
            at += 2 * escape_length;
        } else {
            replaced += "\\ufffd";
            at += escape_length;
        }
    }
    return replaced;
}

}  // namespace

std::expected<std::string, std::string> string_from_json(std::string_view json) {
    // The parser refuses an escape of a lone surrogate rather than replacing it.
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
    const auto shown = nlohmann::json::parse(with_lone_surrogates_replaced(json), nullptr, false);
    return std::unexpected(shown.is_string() ? shown.get<std::string>() : std::string());
}

}  // namespace kestrelvane::webshell
