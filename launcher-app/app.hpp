#pragma once

#include <string_view>

#include "webshell/application.hpp"

namespace kestrelvane {

// Desktop mode: builds the application with its facilities, setup hook and command dispatcher,
// the context on a thread with a large stack, then runs the event loop until the application
// exits. Ends the process.
[[noreturn]] void run_desktop();

// Runs setup_app to its end on the shell's pool; always succeeds, whatever setup_app did.
std::expected<void, std::string> setup_hook(webshell::AppHandle app);

// Finds the launcher folder, loads the configuration, registers the state and opens window
// "main" on the launcher page. Every failure goes to report_fatal_error.
void setup_app(const webshell::AppHandle& app);

// Emits "app:fatal-error" and an error-level diagnostic event, then (no window exists to show
// them) shows the text in an error dialog and on standard error and ends the process with 101.
void report_fatal_error(const webshell::AppHandle& app, std::string_view text);

}  // namespace kestrelvane
