#include "support/recording_reporter.hpp"

namespace kestrelvane::testing {

void ReportLog::add(Report report) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
    }
    if (on_report) on_report(report);
}

std::vector<Report> ReportLog::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<std::string> ReportLog::events() const {
    std::vector<std::string> names;
    for (const Report& report : reports()) names.push_back(report.event);
    return names;
}

void RecordingReporter::started() { log_->add({"started", {}}); }
void RecordingReporter::manifest_downloaded() { log_->add({"manifest-downloaded", {}}); }
void RecordingReporter::checking(std::size_t checked_files, std::size_t total_files) {
    log_->add({"checking", PatchChecking{checked_files, total_files}});
}
void RecordingReporter::plan_ready(PatchPlan plan) { log_->add({"plan-ready", std::move(plan)}); }
void RecordingReporter::file_started(PatchFileStarted started) { log_->add({"file-started", std::move(started)}); }
void RecordingReporter::file_progress(PatchFileProgress progress) { log_->add({"file-progress", std::move(progress)}); }
void RecordingReporter::file_completed(PatchFileCompleted completed) {
    log_->add({"file-completed", std::move(completed)});
}
void RecordingReporter::warning(const PatchWarning& warning) { log_->add({"warning", warning}); }
void RecordingReporter::error(PatchErrorEvent error) { log_->add({"error", std::move(error)}); }
void RecordingReporter::completed(PatchResult result) { log_->add({"completed", result}); }

RecordingHandle make_recording_reporter() {
    auto log = std::make_shared<ReportLog>();
    return {make_reporter_handle<RecordingReporter>(log), log};
}

}  // namespace kestrelvane::testing
