#include "launcher-app/event_reporter.hpp"

namespace kestrelvane {

void EventReporter::emit(std::string_view event, const std::string& compact_payload) const {
    (void)app_.emit_json(event, compact_payload);
}

void EventReporter::started() { emit("patch:started", R"({"status":"started"})"); }
void EventReporter::manifest_downloaded() { emit("patch:manifest-downloaded", R"({"status":"manifest-downloaded"})"); }
void EventReporter::checking(std::size_t checked_files, std::size_t total_files) {
    emit("patch:checking", compact_json(PatchChecking{checked_files, total_files}));
}
void EventReporter::plan_ready(PatchPlan plan) { emit("patch:plan-ready", compact_json(plan)); }
void EventReporter::file_started(PatchFileStarted started) { emit("patch:file-started", compact_json(started)); }
void EventReporter::file_progress(PatchFileProgress progress) { emit("patch:file-progress", compact_json(progress)); }
void EventReporter::file_completed(PatchFileCompleted completed) {
    emit("patch:file-completed", compact_json(completed));
}
void EventReporter::warning(const PatchWarning& warning) { emit("patch:warning", compact_json(warning)); }
void EventReporter::error(PatchErrorEvent error) { emit("patch:error", compact_json(error)); }
void EventReporter::completed(PatchResult result) { emit("patch:completed", compact_json(result)); }

}  // namespace kestrelvane
