#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrelvane::webshell {

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };

// The logging facility. At its defaults it keeps every level and writes each record to standard
// output and to "<product name>.log" in the application's log folder.
struct LoggingSettings {
    LogLevel level = LogLevel::Trace;
    bool to_stdout = true;
    bool to_log_folder = true;
};

// The application's log folder: the user's data folder (XDG) of the identifier, then "logs".
[[nodiscard]] std::filesystem::path log_folder(std::string_view identifier);

// The level of a record sent by a page: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
[[nodiscard]] std::optional<LogLevel> page_log_level(std::int64_t number);

}  // namespace kestrelvane::webshell
