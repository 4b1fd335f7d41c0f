#pragma once

namespace kestrelvane {

// The command-line switch that selects headless mode.
inline constexpr const char* headless_switch = "--headless-patch";

// One patch run of the launcher's own folder, reported on the console. Ends the process:
// 0 on success, 1 when the run failed, 101 when it could not start.
[[noreturn]] void run_headless_patch();

}  // namespace kestrelvane
