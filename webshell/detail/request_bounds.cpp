/*
 * Formats the refusal texts and the page scripts' JSON object of bounds from the constants of
 * request_bounds.hpp, so the shell and the pages quote the same numbers.
 */
#include "webshell/detail/request_bounds.hpp"

#include <fmt/format.h>

namespace kestrelvane::webshell {

std::string command_key_too_long_text() {
    return fmt::format("Command refused: its key is longer than {} characters", max_command_key_length);
}

std::string arguments_too_long_text(std::string_view command) {
    return fmt::format("Command {} refused: its arguments are longer than {} characters", command,
                       max_arguments_length);
}

std::string address_too_long_text(std::string_view command) {
    return fmt::format("Command {} refused: the page's address is longer than {} characters", command,
                       max_address_length);
}

std::string request_bounds_json() {
    // Doubled braces are fmt's literal braces; each number is written unquoted, as in "key":32 and
    // "asking":16.
    return fmt::format(
        R"({{"key":{},"command":{},"arguments":{},"address":{},"origin":{},"ancestors":{},"request":{},"asking":{}}})",
        invocation_key_length, max_command_key_length, max_arguments_length, max_address_length, max_origin_length,
        max_ancestors_length, max_request_length, max_requests_asking);
}

}  // namespace kestrelvane::webshell
