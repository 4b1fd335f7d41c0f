#pragma once

#include "launcher-core/reporter.hpp"

namespace kestrelvane {

// The reporter of headless mode: one standard-output line per report, the payload in its
// debug text.
class StdoutReporter final : public PatchReporter {
public:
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
};

}  // namespace kestrelvane
