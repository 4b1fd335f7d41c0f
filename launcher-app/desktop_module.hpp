#pragma once

namespace kestrelvane {

// Runs desktop mode. On Linux desktop mode is a module embedded in the executable and loaded
// only here, so that a headless run never loads GTK, WebKitGTK and the many libraries they need,
// and starts without their time and memory. The Windows build has no desktop mode: it says so
// and stops as a failed start. Ends the process.
[[noreturn]] void start_desktop();

}  // namespace kestrelvane

// The desktop module's entry (Linux), which start_desktop looks up by this name.
extern "C" void kestrelvane_desktop_main();
