#pragma once

#include <string_view>

#include "launcher-core/os/console.hpp"

namespace kestrelvane {

// The exit code of a process that could not start, in either mode, or lost a console stream.
inline constexpr int startup_failure_code = 101;

// Writes `line` and a line feed to the stream in one write. A write that fails for another
// reason than a missing stream stops the process with 101, naming the stream.
void write_line(ConsoleStream stream, std::string_view line);

// Reports a start-up failure on standard error; the code that the process then ends with, 101.
[[nodiscard]] int report_startup_failure(std::string_view message);

// Reports a start-up failure on standard error and stops the process with 101. Only for a
// caller that has no thread of its own still at work.
[[noreturn]] void fail_startup(std::string_view message);

// Ends the process at once with `code`; nothing is buffered, so nothing is lost.
[[noreturn]] void end_process(int code);

}  // namespace kestrelvane
