/*
 * Builds the control that patch runs share, with a one-thread progress pool. A stop can be asked
 * for only while a run is in progress, and failures to build the control become start-up text.
 */
#include "launcher-core/patch/patch_control.hpp"

#include <system_error>

#include <asio/thread_pool.hpp>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// One thread suffices: a run awaits each file's task before the next file starts.
PatchControl::PatchControl() : progress_pool(std::make_unique<asio::thread_pool>(1)) {}

PatchControl::~PatchControl() = default;

bool PatchControl::is_running() const { return running.load(); }

bool PatchControl::request_cancel() {
    if (!running.load()) return false;
    // The run checks this flag between its steps; a new run clears it when it claims the control.
    cancel_requested.exchange(true);
    return true;
}

std::expected<std::shared_ptr<PatchControl>, std::string> make_patch_control() {
    try {
        return std::make_shared<PatchControl>();
    } catch (const HttpClientCreationFailed& failure) {
        return std::unexpected(failure.what());
    } catch (const std::system_error& failure) {
        // Starting the pool's thread throws std::system_error, and its OS code is turned into
        // readable text.
        return std::unexpected("failed to build the runtime: " + IoError::from_os(failure.code().value()).debug_text());
    } catch (const std::exception& failure) {
        return std::unexpected(std::string("failed to build the runtime: ") + failure.what());
    }
}

}  // namespace kestrelvane
