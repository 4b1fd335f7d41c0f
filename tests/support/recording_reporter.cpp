/*
 * Keeps every patch report that a reporter delivers in a shared log, which the test can read while
 * the run goes on.
 */
#include "support/recording_reporter.hpp"

namespace kestrelvane::testing {

void ReportLog::add(Report report) {
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
    }
    // on_report runs after the log's lock is released, so the callback may read the log itself.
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

void RecordingReporter::deliver(std::string_view event, PatchRecord record) {
    // Strips the prefix by its length, so "patch:started" is recorded as "started".
    log_->add({std::string(event.substr(patch_event_prefix.size())), std::move(record)});
}

RecordingHandle make_recording_reporter() {
    auto log = std::make_shared<ReportLog>();
    return {make_reporter_handle<RecordingReporter>(log), log};
}

}  // namespace kestrelvane::testing
