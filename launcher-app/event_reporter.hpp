#pragma once

#include "launcher-core/patch/reporter.hpp"
#include "webshell/application.hpp"

namespace kestrelvane {

// The reporter of desktop mode: one page event per report, the payload in its compact JSON.
// A failed emit is dropped; the run goes on as if the event had been delivered.
class EventReporter final : public RecordReporter {
public:
    explicit EventReporter(webshell::AppHandle app) : app_(std::move(app)) {}

private:
    void deliver(std::string_view event, PatchRecord record) override;

    webshell::AppHandle app_;
};

}  // namespace kestrelvane
