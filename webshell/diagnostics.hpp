#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrelvane::webshell {

// Diagnostic events are separate from the logging facility's records: they reach a collector
// only when the application installs one, and are dropped otherwise.
enum class DiagnosticLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };

struct DiagnosticEvent {
    DiagnosticLevel level = DiagnosticLevel::Info;
    std::string target;  // "kestrelvane_launcher::app"
    std::string message;
};

using DiagnosticCollector = std::function<void(const DiagnosticEvent&)>;

}  // namespace kestrelvane::webshell
