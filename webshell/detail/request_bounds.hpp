#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrelvane::webshell {

// How long the texts of a request may be, in UTF-16 code units as the page counts them. Any
// frame can send requests as long as it likes, and reading one whole costs the window its
// time and memory: a longer text is refused unread, by the page API and by the bridge script
// before the request leaves the page, and again by the shell before it converts a value.

// Every invocation key has this length: make_invocation_key writes 32 hexadecimal digits.
inline constexpr std::size_t invocation_key_length = 32;
// A command key is "plugin:<module>|<command>" or a command of the program's, none longer than
// about 50 characters.
inline constexpr std::size_t max_command_key_length = 256;
// The arguments' JSON text: the commands take short texts (names, an alias, a log record, an
// address to open, which browsers end at 2 MiB) and an event's payload.
inline constexpr std::size_t max_arguments_length = std::size_t{4} << 20;
// The sending frame's address: the longest that a launcher page may have. Browsers take
// addresses of megabytes (a fragment of any length a script sets), which no page that drives the
// program comes near; every call of a frame carries its address, read before the call is admitted.
inline constexpr std::size_t max_address_length = std::size_t{512} << 10;
// An origin, the frame's own or one above it: a scheme, a host (a DNS name has at most 253
// characters) and a port.
inline constexpr std::size_t max_origin_length = 1024;
// The origins of every document above the frame, as the JSON text of their list: thousands of
// levels of ordinary origins, hundreds of the longest.
inline constexpr std::size_t max_ancestors_length = max_address_length;
// The page API's whole request: the arguments' text is escaped once more inside it (each
// character two at most), the command key too (each six at most), beside the id and the key.
inline constexpr std::size_t max_request_length = 2 * max_arguments_length + 6 * max_command_key_length + 128;
// The shell serves the requests of every document in the order they come: a document that sends
// requests faster than the shell refuses them would queue them ahead of every other document's.
// So at most this many requests of one document wait for the shell's admission at a time; the
// rest wait in the document's own process.
inline constexpr std::size_t max_requests_asking = 16;

// The texts with which a call is refused, by the page API or by the shell.
[[nodiscard]] std::string command_key_too_long_text();
[[nodiscard]] std::string arguments_too_long_text(std::string_view command);
[[nodiscard]] std::string address_too_long_text(std::string_view command);

// The bounds as the page scripts receive them: a JSON object.
[[nodiscard]] std::string request_bounds_json();

}  // namespace kestrelvane::webshell
