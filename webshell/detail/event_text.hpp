#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrelvane::webshell {

// The event message the frame script hands to the page: {"event":..., "payload":...}.
[[nodiscard]] std::string event_message(std::string_view event, const nlohmann::json& payload);
// The same, with the payload already written as JSON text.
[[nodiscard]] std::string event_message_text(std::string_view event, std::string_view payload_json);

// What the page API receives for its listeners: {"listeners":[ids...],"message":<message>}.
[[nodiscard]] std::string listener_delivery(const std::vector<std::uint64_t>& listener_ids, std::string_view message);

// Letters, digits, "-", "/", ":" and "_", at least one.
[[nodiscard]] bool valid_event_name(std::string_view name);

// JSON text that never fails on ill-formed UTF-8 (replaced by U+FFFD).
[[nodiscard]] std::string json_text(const nlohmann::json& value);

}  // namespace kestrelvane::webshell
