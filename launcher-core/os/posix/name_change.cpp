#include "launcher-core/os/name_change.hpp"

namespace kestrelvane {

// On POSIX, no name change is reported for any name.
std::optional<std::string_view> system_name_change(std::string_view) { return std::nullopt; }

}  // namespace kestrelvane
