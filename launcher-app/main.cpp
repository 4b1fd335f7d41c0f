#include <string_view>

#include "launcher-app/console_lines.hpp"
#include "launcher-app/desktop_module.hpp"
#include "launcher-app/headless.hpp"

namespace {

// An argument exactly equal to the switch selects headless mode, the program's own name
// (argv[0]) included; the search ends at the first, and nothing else is read.
bool headless_requested(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (std::string_view(argv[i]) == kestrelvane::headless_switch) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    kestrelvane::fill_missing_standard_streams();
    kestrelvane::ignore_broken_pipe_signal();
    if (headless_requested(argc, argv)) kestrelvane::end_process(kestrelvane::run_headless_patch());
    kestrelvane::start_desktop();
}
