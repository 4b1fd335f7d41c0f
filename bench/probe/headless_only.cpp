// The headless mode of kestrelvane_launcher, linked without desktop mode: what the patch engine
// itself costs, apart from loading the window libraries. Measuring only; nothing ships it.
#include "launcher-app/console.hpp"
#include "launcher-app/headless.hpp"

int main() {
    kestrelvane::ignore_broken_pipe_signal();
    kestrelvane::run_headless_patch();
}
