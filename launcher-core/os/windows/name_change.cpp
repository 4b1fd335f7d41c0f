#ifdef _WIN32

#include "launcher-core/os/name_change.hpp"

#include "launcher-core/text/windows_path.hpp"

namespace kestrelvane {

// Gives the same answer as windows_name_change for the same name.
std::optional<std::string_view> system_name_change(std::string_view name) { return windows_name_change(name); }

}  // namespace kestrelvane

#endif  // _WIN32
