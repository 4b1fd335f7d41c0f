#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrelvane::testing {

// What a test page reports back to the test, by name: each report is the JSON text
// {"name": ..., "value": ...}. A later report under a name replaces the earlier one.
class PageReports {
public:
    // Takes one report; text that is not a report is ignored.
    void add(const std::string& text);

    // Waits until every name has reported; false when the time runs out first.
    bool wait_for(const std::vector<std::string>& names, std::chrono::milliseconds limit);

    // The value reported under the name, or the text "<no report>".
    [[nodiscard]] nlohmann::json operator[](const std::string& name) const;

    // Every report so far, for failure messages.
    [[nodiscard]] std::string dump() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, nlohmann::json> values_;
};

}  // namespace kestrelvane::testing
