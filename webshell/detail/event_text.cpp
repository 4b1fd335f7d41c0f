/*
 * Builds the JSON texts that carry events to page listeners. Names and ids are escaped through
 * json_text, which replaces ill-formed UTF-8 instead of throwing, while payloads and messages are
 * already JSON and are spliced in raw. It also checks event names against a small character set.
 */
#include "webshell/detail/event_text.hpp"

namespace kestrelvane::webshell {

std::string event_message(std::string_view event, const nlohmann::json& payload) {
    return event_message_text(event, json_text(payload));
}

std::string event_message_text(std::string_view event, std::string_view payload_json) {
    // The payload goes in unchanged, so it must already be valid JSON text.
    return R"({"event":)" + json_text(std::string(event)) + R"(,"payload":)" + std::string(payload_json) + "}";
}

std::string listener_delivery(const std::vector<std::uint64_t>& listener_ids, std::string_view message) {
    return R"({"listeners":)" + json_text(nlohmann::json(listener_ids)) + R"(,"message":)" + std::string(message) + "}";
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
    }
    return true;
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrelvane::webshell
