#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "launcher-core/net/http_client.hpp"

namespace asio {
class thread_pool;
}

namespace kestrelvane {

// What patch runs share with the rest of the program: the one HTTP client, the flag that lets
// at most one run be in progress, and the flag by which a run is asked to stop. A run refers to
// its control and never copies it.
struct PatchControl {
    // Throws HttpClientCreationFailed, or what starting a thread throws.
    PatchControl();
    // Joins every thread of the control, the progress pool's first and then any of the HTTP
    // client's, so that a process which ends once its control is gone leaves none at work.
    ~PatchControl();
    PatchControl(const PatchControl&) = delete;
    PatchControl& operator=(const PatchControl&) = delete;

    HttpClient client;
    std::atomic<bool> running{false};
    std::atomic<bool> cancel_requested{false};

    // Runs the per-file progress tasks. A task abandoned by a failed download finishes here on
    // its own; the pool joins it when the control goes away.
    std::unique_ptr<asio::thread_pool> progress_pool;

    [[nodiscard]] bool is_running() const;

    // Asks the run in progress to stop; false (and nothing changed) when no run is in progress.
    bool request_cancel();
};

// A new control, or the report of the part that could not be built: the HTTP client, or the
// progress thread (the run's runtime). Start-up ends on either, so it wants the text.
[[nodiscard]] std::expected<std::shared_ptr<PatchControl>, std::string> make_patch_control();

// Clears `running` when the run that claimed it ends, however it ends.
class RunningFlagGuard {
public:
    explicit RunningFlagGuard(std::atomic<bool>& running) : running_(running) {}
    ~RunningFlagGuard() { running_.exchange(false); }
    RunningFlagGuard(const RunningFlagGuard&) = delete;
    RunningFlagGuard& operator=(const RunningFlagGuard&) = delete;

private:
    std::atomic<bool>& running_;
};

}  // namespace kestrelvane
