/*
 * Maps each of the ten reporter operations to one deliver call, with the event's name looked up by
 * PatchEvent and its record. The two operations that carry nothing pass {}, which makes the
 * variant's first alternative, std::monostate.
 */
#include "launcher-core/patch/reporter.hpp"

namespace kestrelvane {

void RecordReporter::started() { deliver(patch_event_name(PatchEvent::Started), {}); }
void RecordReporter::manifest_downloaded() { deliver(patch_event_name(PatchEvent::ManifestDownloaded), {}); }
void RecordReporter::checking(std::size_t checked_files, std::size_t total_files) {
    // The two counts become a PatchChecking, in its declared field order.
    deliver(patch_event_name(PatchEvent::Checking), PatchChecking{checked_files, total_files});
}
void RecordReporter::plan_ready(PatchPlan plan) { deliver(patch_event_name(PatchEvent::PlanReady), std::move(plan)); }
void RecordReporter::file_started(PatchFileStarted started) {
    deliver(patch_event_name(PatchEvent::FileStarted), std::move(started));
}
void RecordReporter::file_progress(PatchFileProgress progress) {
    deliver(patch_event_name(PatchEvent::FileProgress), std::move(progress));
}
void RecordReporter::file_completed(PatchFileCompleted completed) {
    deliver(patch_event_name(PatchEvent::FileCompleted), std::move(completed));
}
// Taken by reference, the warning is copied into the record; the other records are moved in.
void RecordReporter::warning(const PatchWarning& warning) { deliver(patch_event_name(PatchEvent::Warning), warning); }
void RecordReporter::error(PatchErrorEvent error) { deliver(patch_event_name(PatchEvent::Error), std::move(error)); }
void RecordReporter::completed(PatchResult result) {
    deliver(patch_event_name(PatchEvent::Completed), std::move(result));
}

}  // namespace kestrelvane
