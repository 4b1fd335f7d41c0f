#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/detail/shell_state.hpp"

namespace kestrelvane::webshell {

// Creates the window and its webview and starts loading the page. Main thread.
[[nodiscard]] std::expected<void, std::string> create_window(ShellState& shell, const WindowSettings& settings);

// The answer of a window getter of the window module ("title", "inner_size", "is_visible", ...),
// or none when the command is not one of them. Main thread.
[[nodiscard]] std::optional<nlohmann::json> window_fact(const WindowRecord& record, std::string_view command);
// The same for the webview getters "webview_position" and "webview_size".
[[nodiscard]] std::optional<nlohmann::json> webview_fact(const WindowRecord& record, std::string_view command);

}  // namespace kestrelvane::webshell
