#include "launcher-core/patch/plan.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "launcher-core/os/file_identity.hpp"
#include "launcher-core/os/file_length.hpp"
#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/full_path.hpp"
#include "launcher-core/os/missing_file.hpp"
#include "launcher-core/os/opened_folder.hpp"
#include "launcher-core/os/path_text.hpp"
#include "launcher-core/parallel_for.hpp"
#include "launcher-core/saturating_add.hpp"
#include "launcher-core/patch/hash.hpp"
#include "launcher-core/patch/temp_folder.hpp"
#include "launcher-core/paths/path_rules.hpp"
#include "launcher-core/text/md5_text.hpp"
#include "launcher-core/text/unicode.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

// The full mapping is locale-independent (no Turkish dotless i) and includes multi-character
// results and the final-sigma rule.
std::string lower_case_text(const std::filesystem::path& path) { return to_lower_full(path_text(path)); }

// Entries screened by one job: enough that handing out jobs costs nothing beside the work.
constexpr std::size_t screening_block = 1024;
// Threads beside the caller's that screen, as many as read the manifest's pieces.
constexpr std::size_t screening_helpers = 3;

// The protected paths, lower-cased once for a whole manifest, and the identities of what they
// name: the texts catch a protected file that does not exist yet, the identities every other
// spelling that the system resolves to one that does (a short 8.3 name, the file system's own
// letter case folding).
struct ProtectedPaths {
    std::string exe;
    std::string config;
    // The temporary folder, followed by a separator; empty when the root has no full path.
    std::string temp_folder;
    std::optional<FileIdentity> exe_identity;
    std::optional<FileIdentity> config_identity;
    std::optional<FileIdentity> temp_folder_identity;
    // The root's full path: the temporary folder lies directly in it.
    std::filesystem::path::string_type full_root;
};

// Whether the lower-cased full path is the temporary folder or lies in it. The folder is the
// run's own: a manifest file there would be swept as a left-over download, or take the name
// of the folder or of a download.
bool in_temp_folder(std::string_view lowered, const ProtectedPaths& protected_paths) {
    const std::string_view folder = protected_paths.temp_folder;
    if (folder.empty()) return false;
    return lowered.starts_with(folder) || lowered == folder.substr(0, folder.size() - 1);
}

// The full path of the folder directly in the root that `resolved` lies in; none for a path
// directly in the root, whose own identity tells.
std::optional<std::filesystem::path::string_type> first_folder(const ProtectedPaths& protected_paths,
                                                               const std::filesystem::path::string_type& resolved) {
    constexpr auto separator = std::filesystem::path::preferred_separator;
    const auto& root = protected_paths.full_root;
    if (root.empty() || !resolved.starts_with(root)) return std::nullopt;
    std::size_t start = root.size();
    if (root.back() != separator) ++start;
    const std::size_t end = resolved.find(separator, start);
    if (end == std::filesystem::path::string_type::npos) return std::nullopt;
    return resolved.substr(0, end);
}

// Whether folders directly in the root are the temporary folder by another spelling, asked of the
// system once per folder: the entries of a manifest share few of them.
class TempFolderSpellings {
public:
    explicit TempFolderSpellings(const ProtectedPaths& protected_paths) : protected_(protected_paths) {}

    [[nodiscard]] bool holds(const std::filesystem::path::string_type& resolved) {
        if (!protected_.temp_folder_identity) return false;
        auto folder = first_folder(protected_, resolved);
        if (!folder) return false;
        const auto known = answers_.find(*folder);
        if (known != answers_.end()) return known->second;
        const bool is_temp = file_identity(*folder) == protected_.temp_folder_identity;
        answers_.emplace(std::move(*folder), is_temp);
        return is_temp;
    }

private:
    const ProtectedPaths& protected_;
    std::unordered_map<std::filesystem::path::string_type, bool> answers_;
};

// An entry that screening keeps: its full path, and the identity of the file there if one is.
struct ScreenedFile {
    std::filesystem::path local;
    std::optional<FileIdentity> identity;
};

bool is_protected(const std::optional<FileIdentity>& identity, const ProtectedPaths& protected_paths) {
    return identity && (identity == protected_paths.exe_identity || identity == protected_paths.config_identity ||
                        identity == protected_paths.temp_folder_identity);
}

// The entry's full path, or why the run must not touch it.
Result<ScreenedFile> screen_entry(const RootResolver& root, const FileEntry& entry,
                                  const ProtectedPaths& protected_paths, TempFolderSpellings& temp_spellings) {
    auto resolved = KV_TRY(root.resolve(entry.path));
    // A path with no name would be the launcher folder itself.
    KV_TRY(check_has_name(entry.path));
    // A name that the system changes would reach another file, or fail the run at its download.
    KV_TRY(check_names_kept(entry.path));
    const auto lowered = lower_case_text(resolved);
    if (lowered == protected_paths.exe || lowered == protected_paths.config || in_temp_folder(lowered, protected_paths))
        return std::unexpected(LauncherError::protected_file_skipped(resolved));
    auto identity = file_identity(resolved);
    if (is_protected(identity, protected_paths) || temp_spellings.holds(resolved.native()))
        return std::unexpected(LauncherError::protected_file_skipped(resolved));
    return ScreenedFile{std::move(resolved), identity};
}

ProtectedPaths protected_paths_of(const std::filesystem::path& root, const std::filesystem::path& exe_path,
                                  const std::filesystem::path& config_path) {
    ProtectedPaths paths;
    paths.exe = lower_case_text(exe_path);
    paths.config = lower_case_text(config_path);
    paths.exe_identity = file_identity(exe_path);
    paths.config_identity = file_identity(config_path);
    if (const auto folder = temp_download_folder(root)) {
        paths.temp_folder = lower_case_text(*folder) + static_cast<char>(std::filesystem::path::preferred_separator);
        paths.temp_folder_identity = file_identity(*folder);
    }
    if (const auto full_root = full_path(root)) paths.full_root = full_root->native();
    return paths;
}

// A target that would not open: the lookup decides as it would for any file, existence first,
// then the length; one that is there with the right length cannot be read.
Result<std::optional<PlanReason>> examine_unopened(const std::filesystem::path& local, const FileEntry& entry,
                                                   const IoError& open_error) {
    if (is_missing_file_error(open_error)) return PlanReason::Missing;
    const auto length = file_length(local);
    if (!length) return PlanReason::Missing;
    if (*length != entry.size) return PlanReason::SizeMismatch;
    return std::unexpected(LauncherError::local_file_read_failed(local, open_error.message()));
}

// Why the entry's file must be downloaded, or none when the local copy is good.
Result<std::optional<PlanReason>> examine(const OpenedFolder& folder, const KeptEntry& kept, FileHasher& hasher) {
    const FileEntry& entry = *kept.entry;
    // The open serves as the existence test, its status as the metadata read (both follow
    // links) and its descriptor for the hash: one lookup of the path per entry. A path whose
    // existence cannot be determined is fetched again: the download will tell.
    auto reader = folder.open_file_without_waiting(kept.local);
    if (!reader) return examine_unopened(kept.local, entry, reader.error());
    const auto status = reader->status();
    if (!status) return std::unexpected(LauncherError::io(status.error()));
    if (status->length != entry.size) return PlanReason::SizeMismatch;

    const auto digest = KV_TRY(hasher.hash(*reader, *status, kept.local));
    if (!same_md5_digest(digest, entry.md5)) return PlanReason::HashMismatch;
    return std::nullopt;
}

// Two kept entries whose files are one existing file, spelt otherwise than the manifest's own
// rule for equal paths sees: the later one is refused as a duplicate, so that no run writes one
// file twice.
void refuse_second_spellings(std::vector<ScreenedEntry>& screened,
                             const std::vector<std::optional<FileIdentity>>& identities) {
    std::unordered_set<FileIdentity, FileIdentityHash> seen;
    for (std::size_t i = 0; i < screened.size(); ++i) {
        if (!identities[i] || seen.insert(*identities[i]).second) continue;
        ScreenedEntry& entry = screened[i];
        entry.refusal = std::make_unique<LauncherError>(LauncherError::manifest_duplicate_path(entry.kept.entry->path));
        entry.kept.local.clear();
    }
}

}  // namespace

bool same_path_ignoring_case(const std::filesystem::path& a, const std::filesystem::path& b) {
    return lower_case_text(a) == lower_case_text(b);
}

Result<void> screen_manifest_entry(const std::filesystem::path& root, const FileEntry& entry,
                                   const std::filesystem::path& exe_path, const std::filesystem::path& config_path) {
    const auto protected_paths = protected_paths_of(root, exe_path, config_path);
    TempFolderSpellings temp_spellings(protected_paths);
    KV_TRY(screen_entry(RootResolver(root), entry, protected_paths, temp_spellings));
    return {};
}

std::vector<ScreenedEntry> screen_manifest_entries(const std::vector<FileEntry>& entries,
                                                   const std::filesystem::path& root,
                                                   const std::filesystem::path& exe_path,
                                                   const std::filesystem::path& config_path) {
    const auto protected_paths = protected_paths_of(root, exe_path, config_path);
    const RootResolver resolver(root);
    // Each entry's verdict depends on nothing but the entry, so blocks of them are screened on
    // several cores; each verdict has its place in manifest order.
    std::vector<ScreenedEntry> screened(entries.size());
    std::vector<std::optional<FileIdentity>> identities(entries.size());
    const std::size_t blocks = (entries.size() + screening_block - 1) / screening_block;
    const auto screen_block = [&](std::size_t block) {
        TempFolderSpellings temp_spellings(protected_paths);
        const std::size_t end = std::min(entries.size(), (block + 1) * screening_block);
        for (std::size_t i = block * screening_block; i < end; ++i) {
            auto outcome = screen_entry(resolver, entries[i], protected_paths, temp_spellings);
            if (outcome) {
                screened[i] = {{&entries[i], std::move(outcome->local).native()}, nullptr};
                identities[i] = outcome->identity;
            } else {
                screened[i] = {{&entries[i], {}}, std::make_unique<LauncherError>(std::move(outcome).error())};
            }
        }
        return true;
    };
    static_cast<void>(for_each_index_in_parallel(blocks, helper_threads(screening_helpers), screen_block));
    refuse_second_spellings(screened, identities);
    return screened;
}

Result<PatchPlan> build_plan(const std::filesystem::path& root, const std::vector<KeptEntry>& kept) {
    PatchPlan plan;
    // Every kept path lies under the root's full path. Without one, no entry was kept.
    const OpenedFolder folder(full_path(root).value_or(std::filesystem::path()));
    FileHasher hasher;
    for (const KeptEntry& kept_entry : kept) {
        ++plan.checked_files;
        const auto reason = KV_TRY(examine(folder, kept_entry, hasher));
        if (!reason) {
            ++plan.valid_files;
            continue;
        }
        const FileEntry& entry = *kept_entry.entry;
        if (*reason == PlanReason::Missing)
            ++plan.missing_files;
        else
            ++plan.changed_files;
        plan.items.push_back({entry.path, *reason, entry.size});
        ++plan.files_to_download;
        plan.bytes_to_download = saturating_add(plan.bytes_to_download, entry.size);
    }
    return plan;
}

}  // namespace kestrelvane
