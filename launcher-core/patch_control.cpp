#include "launcher-core/patch_control.hpp"

#include <asio/thread_pool.hpp>

namespace kestrelvane {

// One thread suffices: a run awaits each file's task before the next file starts.
PatchControl::PatchControl() : progress_pool(std::make_unique<asio::thread_pool>(1)) {}

PatchControl::~PatchControl() = default;

bool PatchControl::is_running() const { return running.load(); }

bool PatchControl::request_cancel() {
    if (!running.load()) return false;
    cancel_requested.exchange(true);
    return true;
}

}  // namespace kestrelvane
