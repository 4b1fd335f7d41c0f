#include "launcher-app/app.hpp"
#include "launcher-app/desktop_module.hpp"

#if defined(__GNUC__)
#define KESTRELVANE_EXPORT __attribute__((visibility("default")))
#else
#define KESTRELVANE_EXPORT
#endif

// The entry of the desktop module: what start_desktop finds and calls.
extern "C" KESTRELVANE_EXPORT void kestrelvane_desktop_main() { kestrelvane::run_desktop(); }
