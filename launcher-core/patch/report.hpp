#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher-core/error.hpp"

namespace kestrelvane {

// The payloads of a patch run's reports. Plain values; every record has a compact JSON form
// and a debug text (the headless console lines), PatchResult also a pretty JSON form.

struct PatchChecking {
    std::size_t checked_files = 0;
    std::size_t total_files = 0;
};

enum class PlanReason : std::uint8_t { Missing, SizeMismatch, HashMismatch };

struct PlanItem {
    std::string path;  // as written in the manifest
    PlanReason reason = PlanReason::Missing;
    std::uint64_t size = 0;  // from the manifest
};

struct PatchPlan {
    std::size_t checked_files = 0;
    std::size_t valid_files = 0;
    std::size_t missing_files = 0;
    std::size_t changed_files = 0;
    std::size_t protected_skipped = 0;
    std::size_t files_to_download = 0;
    std::uint64_t bytes_to_download = 0;
    std::vector<PlanItem> items;
};

struct PatchFileStarted {
    std::string path;
    std::size_t file_index = 0;  // counted from 1
    std::size_t file_total = 0;
    std::uint64_t file_size = 0;
};

struct PatchFileProgress {
    std::string path;
    std::size_t file_index = 0;
    std::size_t file_total = 0;
    std::uint64_t file_downloaded_bytes = 0;
    std::uint64_t file_total_bytes = 0;
    std::uint64_t total_downloaded_bytes = 0;
    std::uint64_t total_bytes = 0;
};

struct PatchFileCompleted {
    std::string path;
    std::size_t file_index = 0;
    std::size_t file_total = 0;
    std::string status = "completed";
};

// A manifest entry that screening dropped. Its one variant, ProtectedFileSkipped, serves every
// refusal, not only protected files.
struct PatchWarning {
    enum class Kind : std::uint8_t { ProtectedFileSkipped };
    Kind kind = Kind::ProtectedFileSkipped;
    std::string path;     // as written in the manifest
    std::string message;  // the refusing error's message text
};

struct PatchErrorEvent {
    std::string code;
    std::string path;
    std::string message;
    bool retryable = false;

    static PatchErrorEvent from(const LauncherError& error);
};

struct PatchResult {
    std::string status = "completed";
    std::size_t checked_files = 0;
    std::size_t files_to_patch = 0;
    std::size_t files_patched = 0;
    std::uint64_t bytes_downloaded = 0;
};

std::string_view plan_reason_name(PlanReason reason);

// Compact JSON: members in declared order, no whitespace, non-ASCII unescaped.
std::string compact_json(const PatchChecking& value);
std::string compact_json(const PatchPlan& value);
std::string compact_json(const PlanItem& value);
std::string compact_json(const PatchFileStarted& value);
std::string compact_json(const PatchFileProgress& value);
std::string compact_json(const PatchFileCompleted& value);
std::string compact_json(const PatchWarning& value);
std::string compact_json(const PatchErrorEvent& value);
std::string compact_json(const PatchResult& value);

// Two-space indent, one member per line, no line break after the closing brace.
std::string pretty_json(const PatchResult& value);

// TypeName { field: value, ... } on one line.
std::string debug_text(const PatchChecking& value);
std::string debug_text(const PatchPlan& value);
std::string debug_text(const PlanItem& value);
std::string debug_text(const PatchFileStarted& value);
std::string debug_text(const PatchFileProgress& value);
std::string debug_text(const PatchFileCompleted& value);
std::string debug_text(const PatchWarning& value);
std::string debug_text(const PatchErrorEvent& value);
std::string debug_text(const PatchResult& value);

}  // namespace kestrelvane
