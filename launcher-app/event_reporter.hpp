#pragma once

#include "launcher-core/reporter.hpp"
#include "webshell/application.hpp"

namespace kestrelvane {

// The reporter of desktop mode: one page event per report, the payload in its compact JSON.
// A failed emit is dropped; the run goes on as if the event had been delivered.
class EventReporter final : public PatchReporter {
public:
    explicit EventReporter(webshell::AppHandle app) : app_(std::move(app)) {}

    void started() override;
    void manifest_downloaded() override;
    void checking(std::size_t checked_files, std::size_t total_files) override;
    void plan_ready(PatchPlan plan) override;
    void file_started(PatchFileStarted started) override;
    void file_progress(PatchFileProgress progress) override;
    void file_completed(PatchFileCompleted completed) override;
    void warning(const PatchWarning& warning) override;
    void error(PatchErrorEvent error) override;
    void completed(PatchResult result) override;

private:
    void emit(std::string_view event, const std::string& compact_payload) const;

    webshell::AppHandle app_;
};

}  // namespace kestrelvane
