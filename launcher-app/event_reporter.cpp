#include "launcher-app/event_reporter.hpp"

#include <string>
#include <type_traits>

#include "launcher-app/commands.hpp"

namespace kestrelvane {

void EventReporter::deliver(std::string_view event, PatchRecord record) {
    const std::string payload = std::visit(
        [event](const auto& value) -> std::string {
            // A report without a record tells the page its step as a status.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                return status_json(event.substr(patch_event_prefix.size()));
            else
                return compact_json(value);
        },
        record);
    (void)app_.emit_json(event, payload);
}

}  // namespace kestrelvane
