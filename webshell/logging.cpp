#include "webshell/logging.hpp"

#include <glib.h>

namespace kestrelvane::webshell {

std::filesystem::path log_folder(std::string_view identifier) {
    // GLib applies the XDG rules: XDG_DATA_HOME, else ~/.local/share.
    return std::filesystem::path(g_get_user_data_dir()) / std::string(identifier) / "logs";
}

std::optional<LogLevel> page_log_level(std::int64_t number) {
    if (number < 1 || number > 5) return std::nullopt;
    return static_cast<LogLevel>(number - 1);
}

}  // namespace kestrelvane::webshell
