#pragma once

#include <expected>
#include <string_view>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

enum class ConsoleStream { Stdout, Stderr };

// Writes all of `text` to the standard stream at once, unbuffered, so that each complete line
// reaches a reading caller immediately. A stream the process was started without counts as
// written; any other failure (a pipe whose reader has gone) is returned.
[[nodiscard]] std::expected<void, IoError> write_console(ConsoleStream stream, std::string_view text);

// Puts the null device on each standard descriptor that the process was started without. Called
// first at process entry: the system hands out the lowest free number, so the next descriptor
// opened (a socket, the display connection) would otherwise become standard output and receive
// console lines and log records. Writes to the null device are dropped, as they are for a
// missing stream.
void fill_missing_standard_streams();

// Makes a write to a closed pipe fail with an error instead of killing the process.
void ignore_broken_pipe_signal();

}  // namespace kestrelvane
