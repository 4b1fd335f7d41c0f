#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <variant>

#include "launcher-core/patch/report.hpp"

namespace kestrelvane {

// How a patch run tells the outside world what it is doing: one operation per step.
// The reporters of both modes and of the tests derive from RecordReporter below.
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

// The operations above, in their order, and the event name each one reports under.
enum class PatchEvent : std::uint8_t {
    Started,
    ManifestDownloaded,
    Checking,
    PlanReady,
    FileStarted,
    FileProgress,
    FileCompleted,
    Warning,
    Error,
    Completed,
};

inline constexpr std::string_view patch_event_prefix = "patch:";

inline constexpr std::array<std::string_view, 10> patch_event_names{
    "patch:started",       "patch:manifest-downloaded", "patch:checking", "patch:plan-ready", "patch:file-started",
    "patch:file-progress", "patch:file-completed",      "patch:warning",  "patch:error",      "patch:completed",
};
static_assert(patch_event_names.size() == std::to_underlying(PatchEvent::Completed) + 1);

constexpr std::string_view patch_event_name(PatchEvent event) { return patch_event_names[std::to_underlying(event)]; }

// What one report carries; started and manifest_downloaded carry nothing.
using PatchRecord = std::variant<std::monostate, PatchChecking, PatchPlan, PatchFileStarted, PatchFileProgress,
                                 PatchFileCompleted, PatchWarning, PatchErrorEvent, PatchResult>;

// A reporter that hands every report on as its event name and its record, so that a reporter
// writes one function instead of ten.
class RecordReporter : public PatchReporter {
public:
    void started() final;
    void manifest_downloaded() final;
    void checking(std::size_t checked_files, std::size_t total_files) final;
    void plan_ready(PatchPlan plan) final;
    void file_started(PatchFileStarted started) final;
    void file_progress(PatchFileProgress progress) final;
    void file_completed(PatchFileCompleted completed) final;
    void warning(const PatchWarning& warning) final;
    void error(PatchErrorEvent error) final;
    void completed(PatchResult result) final;

private:
    virtual void deliver(std::string_view event, PatchRecord record) = 0;
};

// One reporter shared by a run and its progress tasks. Every holder takes the lock for exactly
// one report, the reporter's own output included (a console line is written under it), so that
// reports never interleave and leave in the order they were made. None of the run's own work
// (a download, a hash, a file operation) is done under it.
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
