/*
 * Turns each patch report into one standard-output line: the event name in square brackets, then a
 * space and the payload's debug text, unless the record holds no payload.
 */
#include "launcher-app/stdout_reporter.hpp"

#include <string>
#include <type_traits>

#include "launcher-app/console_lines.hpp"

namespace kestrelvane {

void StdoutReporter::deliver(std::string_view event, PatchRecord record) {
    std::string line = "[" + std::string(event) + "]";
    std::visit(
        [&line](const auto& payload) {
            // A std::monostate record prints the bracketed event alone, as "[<event>]".
            if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>)
                line += " " + debug_text(payload);
        },
        record);
    write_line(ConsoleStream::Stdout, line);
}

}  // namespace kestrelvane
