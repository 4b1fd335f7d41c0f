#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "launcher-core/config/config.hpp"
#include "launcher-core/patch/patch_control.hpp"

namespace kestrelvane {

// The managed state of desktop mode, registered once by start-up before the window exists.
// Only the control's flags change afterwards.
struct KestrelvaneApp {
    Config config;
    std::filesystem::path base_dir;
    std::filesystem::path exe_path;
    std::filesystem::path config_path;
    std::shared_ptr<PatchControl> control;

    mutable std::mutex last_error_mutex;
    // Read by get_status under its lock. Nothing writes it: it stays empty, and get_status
    // answers null, for the whole life of the process.
    std::optional<std::string> last_error;

    [[nodiscard]] std::optional<std::string> read_last_error() const {
        std::lock_guard lock(last_error_mutex);
        return last_error;
    }
};

}  // namespace kestrelvane
