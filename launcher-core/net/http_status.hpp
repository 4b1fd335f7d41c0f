#pragma once

#include <string>
#include <string_view>

namespace kestrelvane {

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
[[nodiscard]] std::string_view status_reason(int status);

// "404 Not Found": the code and its reason phrase, as a failed download reports it.
[[nodiscard]] std::string describe_status(int status);

}  // namespace kestrelvane
