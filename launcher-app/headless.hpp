#pragma once

namespace kestrelvane {

// The command-line switch that selects headless mode.
inline constexpr const char* headless_switch = "--headless-patch";

// One patch run of the launcher's own folder, reported on the console. Gives the code that the
// process ends with: 0 on success, 1 when the run failed, 101 when it could not start. It
// returns once the run's threads are joined, so that none is still at work when the process ends.
[[nodiscard]] int run_headless_patch();

}  // namespace kestrelvane
