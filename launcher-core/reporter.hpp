#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "launcher-core/report.hpp"

namespace kestrelvane {

// How a patch run tells the outside world what it is doing: one operation per step.
// StdoutReporter (headless) and EventReporter (desktop) implement it.
class PatchReporter {
public:
    virtual ~PatchReporter() = default;

    virtual void started() = 0;
    virtual void manifest_downloaded() = 0;
    virtual void checking(std::size_t checked_files, std::size_t total_files) = 0;
    virtual void plan_ready(PatchPlan plan) = 0;
    virtual void file_started(PatchFileStarted started) = 0;
    virtual void file_progress(PatchFileProgress progress) = 0;
    virtual void file_completed(PatchFileCompleted completed) = 0;
    virtual void warning(const PatchWarning& warning) = 0;
    virtual void error(PatchErrorEvent error) = 0;
    virtual void completed(PatchResult result) = 0;
};

// One reporter shared by a run and its progress tasks. Every holder takes the lock for exactly
// one report and never across I/O, so reports never interleave.
class SharedReporter {
public:
    explicit SharedReporter(std::unique_ptr<PatchReporter> reporter) : reporter_(std::move(reporter)) {}

    template <typename Report>
    void report(Report&& call) {
        std::lock_guard lock(mutex_);
        std::forward<Report>(call)(*reporter_);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<PatchReporter> reporter_;
};

using ReporterHandle = std::shared_ptr<SharedReporter>;

template <typename Reporter, typename... Args>
ReporterHandle make_reporter_handle(Args&&... args) {
    return std::make_shared<SharedReporter>(std::make_unique<Reporter>(std::forward<Args>(args)...));
}

}  // namespace kestrelvane
