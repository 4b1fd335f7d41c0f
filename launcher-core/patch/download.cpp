#include "launcher-core/patch/download.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "launcher-core/launch/call.hpp"
#include "launcher-core/net/download_url.hpp"
#include "launcher-core/net/http_status.hpp"
#include "launcher-core/os/create_directory_tree.hpp"
#include "launcher-core/os/file_identity.hpp"
#include "launcher-core/os/file_writer.hpp"
#include "launcher-core/os/full_path.hpp"
#include "launcher-core/os/replacement_hold.hpp"
#include "launcher-core/os/path_text.hpp"
#include "launcher-core/os/real_folder.hpp"
#include "launcher-core/patch/hash.hpp"
#include "launcher-core/patch/temp_folder.hpp"
#include "launcher-core/paths/path_rules.hpp"
#include "launcher-core/text/md5_text.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

constexpr std::size_t write_buffer_size = 8'192;

// Gathers small chunks into 8 KiB writes to `file`; a chunk at least that large goes straight
// through. Dropping it discards what is still buffered.
class BufferedWriter {
public:
    explicit BufferedWriter(FileWriter& file) : file_(file) {}

    std::expected<void, IoError> write(std::string_view bytes) {
        if (bytes.size() > buffer_.size() - used_) {
            if (auto flushed = flush_buffer(); !flushed) return flushed;
        }
        if (bytes.size() >= buffer_.size()) return file_.write_all(bytes);
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {};
    }

    // The buffered bytes to the file. Synced to the device only where it replaces a file
    // (install_downloaded_file).
    std::expected<void, IoError> flush() { return flush_buffer(); }

private:
    std::expected<void, IoError> flush_buffer() {
        const std::size_t used = std::exchange(used_, 0);
        return file_.write_all(std::span<const char>(buffer_.data(), used));
    }

    FileWriter& file_;
    std::array<char, write_buffer_size> buffer_;
    std::size_t used_ = 0;
};

bool is_success(int status) { return status >= 200 && status <= 299; }

// A new program must be startable by the launch rules' own test of its name. A path that does
// not resolve fails, and is reported, at the install.
FileContent content_of(const std::filesystem::path& base_dir, const std::string& path) {
    const auto target = resolve_under_root(base_dir, path);
    return target && has_executable_extension(*target) ? FileContent::Program : FileContent::Data;
}

}  // namespace

Result<DownloadedFile> download_to_temp(HttpClient& client, const std::atomic<bool>& cancel_requested,
                                        std::string_view data_url, const std::string& path,
                                        const std::filesystem::path& base_dir, TempFolder& temp_folder,
                                        std::string_view expected_md5, const ChunkCallback& on_chunk) {
    if (cancel_requested.load()) return std::unexpected(LauncherError::download_cancelled());
    const std::string url = KV_TRY(build_download_url(data_url, path));
    const std::filesystem::path name = KV_TRY(temp_download_name());
    const std::filesystem::path temp_path = KV_TRY(temp_folder.path()) / name;

    const auto failed = [&](std::string_view what, std::string_view detail) {
        return std::unexpected(LauncherError::download_failed(path, fmt::format("{}: {}", what, detail)));
    };

    // A link there would send the download, and the sweep, out of the launcher folder; the
    // folder is held, so that none put there later can.
    const auto folder = temp_folder.created();
    if (!folder) return failed("create dir failed", folder.error().message());
    auto opened = FileWriter::create(*folder, name, content_of(base_dir, path));
    if (!opened) return failed("open temp failed", opened.error().message());
    // Held open until it is installed or discarded.
    DownloadedFile file{temp_path, path, std::move(*opened)};
    BufferedWriter writer(file.file);

    // What stopped the transfer from our side, if anything did.
    std::optional<LauncherError> refusal;
    bool cancelled = false;
    const auto end = client.get_streamed(
        url,
        [&](const HttpHead& head) {
            if (is_success(head.status)) return true;
            refusal = LauncherError::download_failed(path,
                                                     fmt::format("server returned {}", describe_status(head.status)));
            return false;
        },
        [&](std::string_view chunk) {
            if (cancel_requested.load()) {
                cancelled = true;
                return false;
            }
            if (auto written = writer.write(chunk); !written) {
                refusal = LauncherError::download_failed(path,
                                                         fmt::format("write failed: {}", written.error().message()));
                return false;
            }
            on_chunk(chunk.size());
            return true;
        });

    if (cancelled) {
        // What is still buffered goes with the file.
        discard_downloaded_file(std::move(file));
        return std::unexpected(LauncherError::download_cancelled());
    }
    if (refusal) return std::unexpected(std::move(*refusal));
    if (!end) {
        const bool head_arrived = end.error().stage == HttpFailure::Stage::Body;
        return failed(head_arrived ? "chunk error" : "request failed", end.error().text);
    }

    if (auto flushed = writer.flush(); !flushed) return failed("flush failed", flushed.error().message());

    const auto digest = hash_opened_file(folder->open_file_without_waiting(name), temp_path);
    if (!digest) return failed("hash failed", digest.error().message());
    if (!same_md5_digest(*digest, expected_md5)) {
        discard_downloaded_file(std::move(file));
        return std::unexpected(LauncherError::hash_mismatch(temp_path));
    }
    return file;
}

ProtectedTargets protected_targets(const std::filesystem::path& exe_path, const std::filesystem::path& config_path,
                                   const TempFolder& temp_folder) {
    ProtectedTargets targets{exe_path, config_path, file_identity(exe_path), file_identity(config_path), std::nullopt};
    if (const auto& folder = temp_folder.path()) targets.temp_folder_identity = file_identity(*folder);
    return targets;
}

namespace {

bool is_one_of(const std::optional<FileIdentity>& identity, const ProtectedTargets& targets) {
    return identity && (identity == targets.exe_identity || identity == targets.config_identity ||
                        identity == targets.temp_folder_identity);
}

}  // namespace

Result<void> install_downloaded_file(const std::filesystem::path& base_dir, DownloadedFile file,
                                     const ProtectedTargets& protected_targets) {
    const std::filesystem::path target = KV_TRY(resolve_under_root(base_dir, file.path));
    const auto full_root = full_path(base_dir);
    if (!full_root) return std::unexpected(LauncherError::io(full_root.error()));
    // Resolved under the root's full path, so the names below it are the entry's own.
    const std::filesystem::path relative = target.lexically_relative(*full_root);
    const std::filesystem::path name = relative.filename();
    auto folder = create_directory_tree(*full_root, relative.parent_path());
    if (!folder)
        return std::unexpected(
            LauncherError::replace_failed(target, fmt::format("create dir failed: {}", folder.error().message())));
    // Screening refused every protected target that the entry's path named then; what its
    // folders name now is asked of the held folder, which the rename goes into.
    if (is_one_of(folder->identity(), protected_targets) || is_one_of(folder->identity_of(name), protected_targets))
        return std::unexpected(LauncherError::replace_failed(
            target, "the launcher's own executable, configuration or temporary folder is never replaced"));
    // On POSIX no other user could read the file until now; from here it has the bits it keeps
    // in place, and an installed program stays startable. A file system without permission bits refuses
    // them; the new content matters more than the bits, so that is no failure.
    static_cast<void>(file.file.take_final_bits_for(*folder, name));
    if (folder->identity_of(name)) {
        // The rename alone keeps a target whole when the process dies. Against a power cut, the
        // new content must reach the device before the rename does, or the target may be left
        // neither old nor new; a file that was missing has nothing to lose, and skipping its
        // sync spares a journal commit per file of a fresh install. The sync goes through the
        // writer, after the bits: whatever they deny, they reach the device with the content.
        if (auto synced = file.file.sync(); !synced)
            return std::unexpected(
                LauncherError::replace_failed(target, fmt::format("sync failed: {}", synced.error().message())));
    }
    // A process that Windows' sharing rules do not bind (the host's side of Wine, say) can still
    // move the held folder, and the rename then goes by its former name: the launcher's own
    // files refuse it while they are held.
    const FileHandle exe_hold = hold_against_replacement(protected_targets.exe);
    const FileHandle config_hold = hold_against_replacement(protected_targets.config);
    auto replaced = file.file.replace(*folder, name);
    if (replaced) return {};
    std::string text = replaced.error().message();
    if (is_permission_denied_error(replaced.error()))
        return std::unexpected(LauncherError::file_locked(target, std::move(text)));
    return std::unexpected(LauncherError::replace_failed(target, std::move(text)));
}

void discard_downloaded_file(DownloadedFile file) { std::move(file.file).remove(); }

void remove_stale_temp_files(TempFolder& temp_folder) {
    // Nothing is removed through a link, nor from anything else that is not the folder itself;
    // a download refuses such a folder before it writes (download_to_temp).
    const auto folder = temp_folder.existing();
    if (!folder) return;
    for (const std::filesystem::path& name : folder->names()) {
        // A folder of that name is not ours to remove, empty or not; remove_unless_held leaves
        // folders alone.
        if (is_temp_download_name(path_text(name))) remove_unless_held(*folder, name);
    }
}

}  // namespace kestrelvane
