#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher-core/config/config.hpp"
#include "launcher-core/error.hpp"
#include "launcher-core/patch/patch_control.hpp"
#include "launcher-core/patch/progress_channel.hpp"
#include "launcher-core/patch/report.hpp"
#include "launcher-core/patch/reporter.hpp"

namespace kestrelvane {

// One patch run, start to end, on the caller's thread: claims the running flag, fetches and
// checks the manifest from config.manifest_url, screens the entries (exe_path and config_path
// are protected), plans, then downloads, verifies and installs each planned file from
// config.data_url in plan order. Every step is reported through `reporter`; a failure is
// returned, never reported. PatchAlreadyRunning when another run holds the control.
[[nodiscard]] Result<PatchResult> run_patch(PatchControl& control, const std::filesystem::path& base_dir,
                                            const std::filesystem::path& exe_path,
                                            const std::filesystem::path& config_path, const Config& config,
                                            ReporterHandle reporter);

// The body of a file's progress task: adds up the chunk lengths it receives and reports
// file_progress whenever the run's total has grown by 65,536 bytes or more since its last
// report (since start_total before the first). Nothing is reported at the end. Returns the
// run's total including this file.
std::uint64_t forward_download_progress(const std::string& path, ProgressChannel& receiver,
                                        const ReporterHandle& reporter, std::uint64_t start_total,
                                        std::size_t file_index, std::size_t file_total, std::uint64_t file_size,
                                        std::uint64_t total_bytes);

}  // namespace kestrelvane
