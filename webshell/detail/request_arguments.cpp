/*
 * Parses a command's argument text into JSON after a cheap depth scan, so that text nested beyond
 * max_argument_depth is refused before nlohmann builds any value.
 */
#include "webshell/detail/request_arguments.hpp"

#include <fmt/format.h>

namespace kestrelvane::webshell {
namespace {

// One pass over the text, before the parser builds anything: brackets inside strings do not count.
bool nested_within(std::string_view text, std::size_t bound) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // A backslash escapes the next character, so an escaped quote does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > bound) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_arguments(std::string_view command, std::string_view text) {
    if (!nested_within(text, max_argument_depth))
        return std::unexpected(fmt::format("Command {} refused: its arguments are nested deeper than {} levels",
                                           command, max_argument_depth));
    // Without exceptions, bad text yields a discarded value, checked next.
    auto arguments = nlohmann::json::parse(text, nullptr, false);
    if (arguments.is_discarded())
        return std::unexpected(fmt::format("Command {} refused: its arguments are not JSON text", command));
    return arguments;
}

}  // namespace kestrelvane::webshell
