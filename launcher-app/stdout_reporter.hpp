#pragma once

#include "launcher-core/patch/reporter.hpp"

namespace kestrelvane {

// The reporter of headless mode: one standard-output line per report, the payload in its
// debug text.
class StdoutReporter final : public RecordReporter {
private:
    void deliver(std::string_view event, PatchRecord record) override;
};

}  // namespace kestrelvane
