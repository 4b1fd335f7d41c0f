#pragma once

#include <optional>
#include <string_view>

namespace kestrelvane {

// Why the system would not keep one name of a relative path as written, so that it would reach
// another file than the one it spells; none when it keeps it. Windows drops a trailing space or
// dot and reads a colon as the start of a stream's name (windows_name_change); POSIX keeps every
// name it is given.
[[nodiscard]] std::optional<std::string_view> system_name_change(std::string_view name);

}  // namespace kestrelvane
