#include "launcher-core/patch/patch.hpp"

#include <future>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/format.h>

#include "launcher-core/manifest/manifest.hpp"
#include "launcher-core/patch/download.hpp"
#include "launcher-core/patch/plan.hpp"
#include "launcher-core/text/utf8.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

constexpr std::uint64_t progress_step = 65'536;

// Any answer counts, whatever its status: a server may well send a manifest with a 500.
Result<Manifest> fetch_manifest(HttpClient& client, const std::string& url) {
    auto response = client.get(url);
    if (!response) return std::unexpected(LauncherError::manifest_download_failed(std::move(response.error().text)));
    if (const auto fault = find_utf8_fault(response->body))
        return std::unexpected(LauncherError::manifest_parse_failed(
            fmt::format("manifest is not valid UTF-8: {}", describe_utf8_fault(*fault))));
    return parse_manifest(response->body);
}

// The entries the run may touch, in manifest order; one warning per refused entry.
std::vector<KeptEntry> keep_screened_entries(const Manifest& manifest, const std::filesystem::path& base_dir,
                                             const std::filesystem::path& exe_path,
                                             const std::filesystem::path& config_path, const ReporterHandle& reporter) {
    auto screened = screen_manifest_entries(manifest.files, base_dir, exe_path, config_path);
    std::vector<KeptEntry> kept;
    kept.reserve(screened.size());
    for (ScreenedEntry& outcome : screened) {
        if (!outcome.refusal) {
            kept.push_back(std::move(outcome.kept));
            continue;
        }
        const PatchWarning warning{PatchWarning::Kind::ProtectedFileSkipped, outcome.kept.entry->path,
                                   outcome.refusal->message()};
        reporter->report([&](PatchReporter& r) { r.warning(warning); });
    }
    return kept;
}

// Kept entries by their exact path. Manifest paths are unique, so the first entry of a path is
// its only one; a map keeps a long plan from searching the list once per item.
using EntryIndex = std::unordered_map<std::string_view, const FileEntry*>;

EntryIndex index_entries(const std::vector<KeptEntry>& kept) {
    EntryIndex index;
    index.reserve(kept.size());
    for (const KeptEntry& kept_entry : kept) index.emplace(kept_entry.entry->path, kept_entry.entry);
    return index;
}

// What every item of one run shares.
struct RunFiles {
    PatchControl& control;
    const std::filesystem::path& base_dir;
    TempFolder& temp_folder;
    const std::filesystem::path& exe_path;
    const std::filesystem::path& config_path;
    std::string_view data_url;
    const ReporterHandle& reporter;
    const EntryIndex& entries;
    std::size_t file_total;
    std::uint64_t total_bytes;
};

// A file's progress task. It goes to the pool once a report falls due; a file that ends before
// that (every file under 65,536 bytes) has its lengths added up at the await instead, which
// reports exactly the same, nothing, and spares two thread hand-overs per file.
class ProgressTask {
public:
    ProgressTask(const RunFiles& run, const PlanItem& item, std::size_t file_index,
                 std::shared_ptr<ProgressChannel> channel, std::uint64_t start_total)
        : pool_(*run.control.progress_pool),
          task_([path = item.path, channel = std::move(channel), reporter = run.reporter, start_total, file_index,
                 file_total = run.file_total, file_size = item.size, total_bytes = run.total_bytes] {
              return forward_download_progress(path, *channel, reporter, start_total, file_index, file_total, file_size,
                                               total_bytes);
          }),
          result_(task_.get_future()) {}

    void start() {
        if (std::exchange(started_, true)) return;
        asio::post(pool_, std::move(task_));
    }

    // The run's total once the channel is closed; throws what the task threw.
    std::uint64_t total() {
        if (!started_) task_();
        return result_.get();
    }

private:
    asio::thread_pool& pool_;
    std::packaged_task<std::uint64_t()> task_;
    std::future<std::uint64_t> result_;
    bool started_ = false;
};

// Downloads, verifies and installs one plan item; the run's downloaded total after it.
Result<std::uint64_t> patch_item(const RunFiles& run, const PlanItem& item, std::size_t file_index,
                                 std::uint64_t downloaded_total) {
    const std::atomic<bool>& cancel_requested = run.control.cancel_requested;
    if (cancel_requested.load()) return std::unexpected(LauncherError::download_cancelled());

    const auto found = run.entries.find(item.path);
    if (found == run.entries.end())
        return std::unexpected(LauncherError::join(
            WrappedError{"plan item path must exist in entries", "\"plan item path must exist in entries\""}));
    const FileEntry& entry = *found->second;

    run.reporter->report([&](PatchReporter& r) {
        r.file_started(PatchFileStarted{item.path, file_index, run.file_total, item.size});
    });

    auto channel = std::make_shared<ProgressChannel>(progress_step);
    ProgressSender sender(channel);
    ProgressTask progress(run, item, file_index, std::move(channel), downloaded_total);

    auto downloaded = download_to_temp(run.control.client, cancel_requested, run.data_url, item.path, run.base_dir,
                                       run.temp_folder, entry.md5, [&](std::uint64_t length) {
                                           if (sender.send(length)) progress.start();
                                       });
    sender.close();
    // On failure the task is abandoned: a started one drains what was queued and ends by
    // itself; one that never started had no report due.
    if (!downloaded) return std::unexpected(std::move(downloaded).error());

    std::uint64_t total = downloaded_total;
    try {
        total = progress.total();
    } catch (...) {
        // A task that ended abnormally adds nothing to the total; the run goes on.
    }

    if (cancel_requested.load()) {
        discard_downloaded_file(std::move(*downloaded));
        return std::unexpected(LauncherError::download_cancelled());
    }
    // As they are now: the temporary folder is made by the first download.
    KV_TRY(install_downloaded_file(run.base_dir, std::move(*downloaded),
                                   protected_targets(run.exe_path, run.config_path, run.temp_folder)));

    run.reporter->report([&](PatchReporter& r) {
        r.file_completed(PatchFileCompleted{item.path, file_index, run.file_total, "completed"});
    });
    return total;
}

}  // namespace

std::uint64_t forward_download_progress(const std::string& path, ProgressChannel& receiver,
                                        const ReporterHandle& reporter, std::uint64_t start_total,
                                        std::size_t file_index, std::size_t file_total, std::uint64_t file_size,
                                        std::uint64_t total_bytes) {
    std::uint64_t file_bytes = 0;
    std::uint64_t run_total = start_total;
    std::uint64_t last_reported = start_total;
    // Woken only once the queued lengths complete a step, or at the close.
    const auto bytes_to_next_step = [&] { return progress_step - (run_total - last_reported); };
    while (const auto length = receiver.receive(bytes_to_next_step())) {
        file_bytes += *length;
        run_total += *length;
        if (run_total - last_reported < progress_step) continue;
        last_reported = run_total;
        reporter->report([&](PatchReporter& r) {
            r.file_progress(
                PatchFileProgress{path, file_index, file_total, file_bytes, file_size, run_total, total_bytes});
        });
    }
    return run_total;
}

Result<PatchResult> run_patch(PatchControl& control, const std::filesystem::path& base_dir,
                              const std::filesystem::path& exe_path, const std::filesystem::path& config_path,
                              const Config& config, ReporterHandle reporter) {
    bool idle = false;
    if (!control.running.compare_exchange_strong(idle, true))
        return std::unexpected(LauncherError::patch_already_running());
    control.cancel_requested.exchange(false);
    const RunningFlagGuard guard(control.running);

    reporter->report([](PatchReporter& r) { r.started(); });
    const Manifest manifest = KV_TRY(fetch_manifest(control.client, config.manifest_url));
    reporter->report([](PatchReporter& r) { r.manifest_downloaded(); });

    const auto kept = keep_screened_entries(manifest, base_dir, exe_path, config_path, reporter);
    reporter->report([&](PatchReporter& r) { r.checking(0, kept.size()); });

    PatchPlan plan = KV_TRY(build_plan(base_dir, kept));
    plan.protected_skipped = manifest.files.size() - kept.size();
    reporter->report([&](PatchReporter& r) { r.plan_ready(plan); });

    // Left-overs of failed or killed runs go before this run writes anything: a partial file
    // can hold the space that the next download needs. Until here a run only reads, so one that
    // fails earlier leaves the folder as it was. The folder that the sweep finds is the one that
    // the downloads use.
    TempFolder temp_folder(base_dir);
    remove_stale_temp_files(temp_folder);

    const EntryIndex entries = index_entries(kept);
    const RunFiles run{control,         base_dir, temp_folder, exe_path,          config_path,
                       config.data_url, reporter, entries,     plan.items.size(), plan.bytes_to_download};
    std::uint64_t downloaded_total = 0;
    for (std::size_t i = 0; i < plan.items.size(); ++i)
        downloaded_total = KV_TRY(patch_item(run, plan.items[i], i + 1, downloaded_total));

    const PatchResult result{"completed", plan.checked_files, plan.files_to_download, plan.files_to_download,
                             downloaded_total};
    reporter->report([&](PatchReporter& r) { r.completed(result); });
    return result;
}

}  // namespace kestrelvane
