#include "launcher-app/console_lines.hpp"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace kestrelvane {

namespace {

std::string_view stream_name(ConsoleStream stream) { return stream == ConsoleStream::Stdout ? "stdout" : "stderr"; }

}  // namespace

void write_line(ConsoleStream stream, std::string_view line) {
    std::string text(line);
    text += '\n';
    const auto written = write_console(stream, text);
    if (written) return;
    // The report may itself be lost when standard error is the broken stream; the code is not.
    const auto report = fmt::format("failed printing to {}: {}\n", stream_name(stream), written.error().message());
    (void)write_console(ConsoleStream::Stderr, report);
    end_process(startup_failure_code);
}

int report_startup_failure(std::string_view message) {
    write_line(ConsoleStream::Stderr, message);
    return startup_failure_code;
}

void fail_startup(std::string_view message) { end_process(report_startup_failure(message)); }

void end_process(int code) { std::_Exit(code); }

}  // namespace kestrelvane
