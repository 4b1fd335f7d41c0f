#include "launcher-app/stdout_reporter.hpp"

#include <string>

#include "launcher-app/console.hpp"

namespace kestrelvane {

namespace {

void line(std::string_view event) { write_line(ConsoleStream::Stdout, "[" + std::string(event) + "]"); }

template <typename Payload>
void line(std::string_view event, const Payload& payload) {
    write_line(ConsoleStream::Stdout, "[" + std::string(event) + "] " + debug_text(payload));
}

}  // namespace

void StdoutReporter::started() { line("patch:started"); }
void StdoutReporter::manifest_downloaded() { line("patch:manifest-downloaded"); }
void StdoutReporter::checking(std::size_t checked_files, std::size_t total_files) {
    line("patch:checking", PatchChecking{checked_files, total_files});
}
void StdoutReporter::plan_ready(PatchPlan plan) { line("patch:plan-ready", plan); }
void StdoutReporter::file_started(PatchFileStarted started) { line("patch:file-started", started); }
void StdoutReporter::file_progress(PatchFileProgress progress) { line("patch:file-progress", progress); }
void StdoutReporter::file_completed(PatchFileCompleted completed) { line("patch:file-completed", completed); }
void StdoutReporter::warning(const PatchWarning& warning) { line("patch:warning", warning); }
void StdoutReporter::error(PatchErrorEvent error) { line("patch:error", error); }
void StdoutReporter::completed(PatchResult result) { line("patch:completed", result); }

}  // namespace kestrelvane
