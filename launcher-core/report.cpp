/*
 * Turns patch events and results into JSON, one line or indented, and into debug text. Each event
 * type has a to_json builder that feeds compact_json, and a debug_text written through
 * DebugRecord. ordered_json keeps keys in the order listed, so output fields follow the order of
 * the initialisers. Warnings are written under their variant's name rather than a type name. Error
 * events are built from a LauncherError by PatchErrorEvent::from.
 */
#include "launcher-core/report.hpp"

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "launcher-core/text.hpp"

namespace kestrelvane {

namespace {

using Json = nlohmann::ordered_json;

// ensure_ascii off leaves non-ASCII text and U+007F raw; replace keeps a stray ill-formed byte
// from throwing (it becomes U+FFFD) so that a report can always be written.
std::string dump(const Json& json, int indent) {
    // An indent of -1 gives a single line with no spaces; 2 gives one field per line, indented by
    // two spaces per level.
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json to_json(const PlanItem& value) {
    // The reason is written by its name, for example "HashMismatch", not as a number.
    return Json{{"path", value.path}, {"reason", plan_reason_name(value.reason)}, {"size", value.size}};
}

Json to_json(const PatchChecking& value) {
    return Json{{"checked_files", value.checked_files}, {"total_files", value.total_files}};
}

Json to_json(const PatchPlan& value) {
    // Starting from an explicit array makes an empty plan dump "items":[] rather than null.
    Json items = Json::array();
    for (const PlanItem& item : value.items) items.push_back(to_json(item));
    return Json{
        {"checked_files", value.checked_files},
        {"valid_files", value.valid_files},
        {"missing_files", value.missing_files},
        {"changed_files", value.changed_files},
        {"protected_skipped", value.protected_skipped},
        {"files_to_download", value.files_to_download},
        {"bytes_to_download", value.bytes_to_download},
        {"items", std::move(items)},
    };
}

Json to_json(const PatchFileStarted& value) {
    return Json{
        {"path", value.path},
        {"file_index", value.file_index},
        {"file_total", value.file_total},
        {"file_size", value.file_size},
    };
}

Json to_json(const PatchFileProgress& value) {
    return Json{
        {"path", value.path},
        {"file_index", value.file_index},
        {"file_total", value.file_total},
        {"file_downloaded_bytes", value.file_downloaded_bytes},
        {"file_total_bytes", value.file_total_bytes},
        {"total_downloaded_bytes", value.total_downloaded_bytes},
        {"total_bytes", value.total_bytes},
    };
}

Json to_json(const PatchFileCompleted& value) {
    return Json{
        {"path", value.path},
        {"file_index", value.file_index},
        {"file_total", value.file_total},
        {"status", value.status},
    };
}

// The switch names the only kind there is. The trailing return is reached only when kind holds a
// value outside the named enumerators, and it gives the same name.
std::string_view warning_name(PatchWarning::Kind kind) {
    switch (kind) {
        case PatchWarning::Kind::ProtectedFileSkipped: return "ProtectedFileSkipped";
    }
    return "ProtectedFileSkipped";
}

// A warning is written as its variant: the variant's name, then its fields beneath "details".
Json to_json(const PatchWarning& value) {
    // For example {"code":"ProtectedFileSkipped","details":{"path":"a.bin","message":"..."}}.
    return Json{
        {"code", warning_name(value.kind)},
        {"details", Json{{"path", value.path}, {"message", value.message}}},
    };
}

Json to_json(const PatchErrorEvent& value) {
    return Json{
        {"code", value.code},
        {"path", value.path},
        {"message", value.message},
        {"retryable", value.retryable},
    };
}

Json to_json(const PatchResult& value) {
    return Json{
        {"status", value.status},
        {"checked_files", value.checked_files},
        {"files_to_patch", value.files_to_patch},
        {"files_patched", value.files_patched},
        {"bytes_downloaded", value.bytes_downloaded},
    };
}

// "Name { a: 1, b: "x" }": the record's name, then each field as it is added.
class DebugRecord {
public:
    // Holds "Name { " until the first field is added.
    explicit DebugRecord(std::string_view name) : out_(name) { out_ += " { "; }

    DebugRecord& raw(std::string_view name, std::string_view value) {
        // first_ puts ", " before every field but the first. For example,
        // DebugRecord("P").number("a",1).text("b","x").finish() gives P { a: 1, b: "x" }. A record
        // with no fields gives "P {  }".
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += value;
        return *this;
    }

    // Text is quoted and escaped by debug_quote, while raw writes the value unquoted.
    DebugRecord& text(std::string_view name, std::string_view value) { return raw(name, debug_quote(value)); }

    DebugRecord& number(std::string_view name, std::uint64_t value) { return raw(name, fmt::format("{}", value)); }

    DebugRecord& flag(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }

    // Moves out_ away, so call it once and last.
    std::string finish() { return std::move(out_) + " }"; }

private:
    std::string out_;
    bool first_ = true;
};

}  // namespace

// Copies the error's code, path, message and retryable flag as they stand.
PatchErrorEvent PatchErrorEvent::from(const LauncherError& error) {
    return PatchErrorEvent{error.code(), error.path(), error.message(), error.retryable()};
}

// As in warning_name, the trailing return covers only values outside the named cases.
std::string_view plan_reason_name(PlanReason reason) {
    switch (reason) {
        case PlanReason::Missing: return "Missing";
        case PlanReason::SizeMismatch: return "SizeMismatch";
        case PlanReason::HashMismatch: return "HashMismatch";
    }
    return "Missing";
}

// Each compact_json call builds a fresh Json and dumps it on one line.
std::string compact_json(const PatchChecking& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchPlan& value) { return dump(to_json(value), -1); }
std::string compact_json(const PlanItem& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchFileStarted& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchFileProgress& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchFileCompleted& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchWarning& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchErrorEvent& value) { return dump(to_json(value), -1); }
std::string compact_json(const PatchResult& value) { return dump(to_json(value), -1); }

// Only the final result has an indented form.
std::string pretty_json(const PatchResult& value) { return dump(to_json(value), 2); }

std::string debug_text(const PatchChecking& value) {
    return DebugRecord("PatchChecking")
        .number("checked_files", value.checked_files)
        .number("total_files", value.total_files)
        .finish();
}

std::string debug_text(const PlanItem& value) {
    // The reason goes through raw, so it appears unquoted, for example reason: HashMismatch.
    return DebugRecord("PlanItem")
        .text("path", value.path)
        .raw("reason", plan_reason_name(value.reason))
        .number("size", value.size)
        .finish();
}

std::string debug_text(const PatchPlan& value) {
    // Each item uses its own debug_text, giving [PlanItem { ... }, PlanItem { ... }]; no items
    // gives [].
    std::string items = "[";
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) items += ", ";
        items += debug_text(value.items[i]);
    }
    items += "]";
    // The items go through raw so the list is not quoted a second time.
    return DebugRecord("PatchPlan")
        .number("checked_files", value.checked_files)
        .number("valid_files", value.valid_files)
        .number("missing_files", value.missing_files)
        .number("changed_files", value.changed_files)
        .number("protected_skipped", value.protected_skipped)
        .number("files_to_download", value.files_to_download)
        .number("bytes_to_download", value.bytes_to_download)
        .raw("items", items)
        .finish();
}

std::string debug_text(const PatchFileStarted& value) {
    return DebugRecord("PatchFileStarted")
        .text("path", value.path)
        .number("file_index", value.file_index)
        .number("file_total", value.file_total)
        .number("file_size", value.file_size)
        .finish();
}

std::string debug_text(const PatchFileProgress& value) {
    return DebugRecord("PatchFileProgress")
        .text("path", value.path)
        .number("file_index", value.file_index)
        .number("file_total", value.file_total)
        .number("file_downloaded_bytes", value.file_downloaded_bytes)
        .number("file_total_bytes", value.file_total_bytes)
        .number("total_downloaded_bytes", value.total_downloaded_bytes)
        .number("total_bytes", value.total_bytes)
        .finish();
}

std::string debug_text(const PatchFileCompleted& value) {
    return DebugRecord("PatchFileCompleted")
        .text("path", value.path)
        .number("file_index", value.file_index)
        .number("file_total", value.file_total)
        .text("status", value.status)
        .finish();
}

// Written as its variant: the variant's name stands where the type's name would.
std::string debug_text(const PatchWarning& value) {
    // For example ProtectedFileSkipped { path: "a.bin", message: "..." }.
    return DebugRecord(warning_name(value.kind)).text("path", value.path).text("message", value.message).finish();
}

std::string debug_text(const PatchErrorEvent& value) {
    return DebugRecord("PatchErrorEvent")
        .text("code", value.code)
        .text("path", value.path)
        .text("message", value.message)
        .flag("retryable", value.retryable)
        .finish();
}

std::string debug_text(const PatchResult& value) {
    return DebugRecord("PatchResult")
        .text("status", value.status)
        .number("checked_files", value.checked_files)
        .number("files_to_patch", value.files_to_patch)
        .number("files_patched", value.files_patched)
        .number("bytes_downloaded", value.bytes_downloaded)
        .finish();
}

}  // namespace kestrelvane
