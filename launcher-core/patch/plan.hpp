#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "launcher-core/error.hpp"
#include "launcher-core/manifest/manifest.hpp"
#include "launcher-core/patch/report.hpp"

namespace kestrelvane {

// An entry the run may touch, with the full path of its file as screening formed it: the local
// check does not resolve the entry's path again. Held as text: a path object keeps a list of its
// names beside it, which for a whole manifest costs more memory than the manifest.
struct KeptEntry {
    const FileEntry* entry;
    std::filesystem::path::string_type local;
};

// One manifest entry with screening's verdict: no refusal means the run may touch its file
// (`kept.local` is empty otherwise). The refusal is held apart: nearly every entry has none, and
// an error takes 184 bytes.
struct ScreenedEntry {
    KeptEntry kept;
    std::unique_ptr<LauncherError> refusal;
};

// Screens every entry, in manifest order, before anything is reported. Of kept entries whose
// files are one existing file (by its identity), all but the first are refused with
// ManifestDuplicatePath.
[[nodiscard]] std::vector<ScreenedEntry> screen_manifest_entries(const std::vector<FileEntry>& entries,
                                                                 const std::filesystem::path& root,
                                                                 const std::filesystem::path& exe_path,
                                                                 const std::filesystem::path& config_path);

// Refuses an entry that the path rules reject, that names no file (check_has_name), that holds a
// name which the system would not keep as written (check_names_kept), that names the executable
// or its configuration, or that is the temporary folder of downloads or lies in it
// (ProtectedFileSkipped, as for the two). A protected file or folder is known by its path, and
// where it exists also by its file identity, which every spelling the system resolves to it has.
[[nodiscard]] Result<void> screen_manifest_entry(const std::filesystem::path& root, const FileEntry& entry,
                                                 const std::filesystem::path& exe_path,
                                                 const std::filesystem::path& config_path);

// Equal after the full Unicode lower-case mapping, byte for byte; nothing else is normalised.
[[nodiscard]] bool same_path_ignoring_case(const std::filesystem::path& a, const std::filesystem::path& b);

// The local check over the entries kept under `root`, in order: present, same size, same MD5.
// protected_skipped stays 0; the run fills it in.
[[nodiscard]] Result<PatchPlan> build_plan(const std::filesystem::path& root, const std::vector<KeptEntry>& kept);

}  // namespace kestrelvane
