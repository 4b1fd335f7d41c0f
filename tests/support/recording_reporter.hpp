#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher-core/patch/reporter.hpp"

namespace kestrelvane::testing {

// One report as a reporter received it.
struct Report {
    using Payload = PatchRecord;

    std::string event;  // the event name without "patch:": "started", "file-progress", ...
    Payload payload;

    template <typename Record>
    [[nodiscard]] const Record& as() const {
        return std::get<Record>(payload);
    }
};

// What a RecordingReporter has received; readable by the test while the reporter is in use.
class ReportLog {
public:
    void add(Report report);

    [[nodiscard]] std::vector<Report> reports() const;
    // The event names in order.
    [[nodiscard]] std::vector<std::string> events() const;
    // The payloads of one kind, in order.
    template <typename Record>
    [[nodiscard]] std::vector<Record> all() const {
        std::vector<Record> found;
        for (const Report& report : reports())
            if (const auto* record = std::get_if<Record>(&report.payload)) found.push_back(*record);
        return found;
    }

    // Called with each report after it has been recorded, on the reporting thread and with the
    // reporter lock held; lets a test act at a given step (ask for cancellation, say).
    std::function<void(const Report&)> on_report;

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

class RecordingReporter final : public RecordReporter {
public:
    explicit RecordingReporter(std::shared_ptr<ReportLog> log) : log_(std::move(log)) {}

private:
    void deliver(std::string_view event, PatchRecord record) override;

    std::shared_ptr<ReportLog> log_;
};

// A reporter handle around a RecordingReporter, and the log it writes.
struct RecordingHandle {
    ReporterHandle handle;
    std::shared_ptr<ReportLog> log;
};

[[nodiscard]] RecordingHandle make_recording_reporter();

}  // namespace kestrelvane::testing
