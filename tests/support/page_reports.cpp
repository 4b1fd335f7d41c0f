/*
 * Collects named JSON reports under a mutex and notifies a condition variable on each arrival, so
 * wait_for re-checks its names as each report lands.
 */
#include "support/page_reports.hpp"

namespace kestrelvane::testing {

void PageReports::add(const std::string& text) {
    // Parsing without exceptions turns bad text into a discarded value, which fails is_object
    // below and is dropped.
    const auto report = nlohmann::json::parse(text, nullptr, false);
    if (!report.is_object() || !report.contains("name") || !report["name"].is_string()) return;
    std::lock_guard lock(mutex_);
    // A report with no value is stored as null, so its name still counts as reported.
    values_[report["name"].get<std::string>()] = report.value("value", nlohmann::json());
    changed_.notify_all();
}

bool PageReports::wait_for(const std::vector<std::string>& names, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        for (const auto& name : names)
            if (!values_.contains(name)) return false;
        return true;
    });
}

nlohmann::json PageReports::operator[](const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(name);
    return found == values_.end() ? nlohmann::json("<no report>") : found->second;
}

std::string PageReports::dump() const {
    std::lock_guard lock(mutex_);
    return nlohmann::json(values_).dump();
}

}  // namespace kestrelvane::testing
