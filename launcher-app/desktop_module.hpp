#pragma once

namespace kestrelvane {

// Runs desktop mode. On Linux desktop mode is a module embedded in the executable and loaded
// only here, so that headless runs never load GTK, WebKitGTK and the many libraries they need
// (a fifth of a second and some 40 MiB at every start). Ends the process.
[[noreturn]] void start_desktop();

}  // namespace kestrelvane

extern "C" void kestrelvane_desktop_main();
