/*
 * Renders every report record as compact JSON, pretty JSON or one-line debug text from a single
 * field list per record. Each visit_fields overload names a record's fields in order and calls
 * number, text, flag, reason or list on a sink. JsonFields builds an ordered JSON object from
 * those calls and DebugFields builds the text, so both forms agree on field names and order. A
 * PatchWarning is wrapped as its variant's name with its fields under "details", and a list
 * renders each element through the same path.
 */
#include "launcher-core/patch/report.hpp"

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "launcher-core/text/text.hpp"

namespace kestrelvane {

namespace {

using Json = nlohmann::ordered_json;

// ensure_ascii off leaves non-ASCII text and U+007F raw; replace keeps a stray ill-formed byte
// from throwing (it becomes U+FFFD) so that a report can always be written.
std::string dump(const Json& json, int indent) { return json.dump(indent, ' ', false, Json::error_handler_t::replace); }

// Each record's fields, in declared order, described once for both text forms: `out` is a
// JsonFields or a DebugFields.
template <typename Out>
void visit_fields(const PatchChecking& value, Out& out) {
    out.number("checked_files", value.checked_files);
    out.number("total_files", value.total_files);
}

// PlanReason goes through reason so that both sinks write its name, not its number.
template <typename Out>
void visit_fields(const PlanItem& value, Out& out) {
    out.text("path", value.path);
    out.reason("reason", value.reason);
    out.number("size", value.size);
}

template <typename Out>
void visit_fields(const PatchPlan& value, Out& out) {
    out.number("checked_files", value.checked_files);
    out.number("valid_files", value.valid_files);
    out.number("missing_files", value.missing_files);
    out.number("changed_files", value.changed_files);
    out.number("protected_skipped", value.protected_skipped);
    out.number("files_to_download", value.files_to_download);
    out.number("bytes_to_download", value.bytes_to_download);
    // Each PlanItem is rendered through its own visit_fields, as a nested object in JSON and as
    // nested debug text.
    out.list("items", value.items);
}

template <typename Out>
void visit_fields(const PatchFileStarted& value, Out& out) {
    out.text("path", value.path);
    out.number("file_index", value.file_index);
    out.number("file_total", value.file_total);
    out.number("file_size", value.file_size);
}

template <typename Out>
void visit_fields(const PatchFileProgress& value, Out& out) {
    out.text("path", value.path);
    out.number("file_index", value.file_index);
    out.number("file_total", value.file_total);
    out.number("file_downloaded_bytes", value.file_downloaded_bytes);
    out.number("file_total_bytes", value.file_total_bytes);
    out.number("total_downloaded_bytes", value.total_downloaded_bytes);
    out.number("total_bytes", value.total_bytes);
}

template <typename Out>
void visit_fields(const PatchFileCompleted& value, Out& out) {
    out.text("path", value.path);
    out.number("file_index", value.file_index);
    out.number("file_total", value.file_total);
    out.text("status", value.status);
}

// The fields of the warning's one variant.
template <typename Out>
void visit_fields(const PatchWarning& value, Out& out) {
    out.text("path", value.path);
    out.text("message", value.message);
}

template <typename Out>
void visit_fields(const PatchErrorEvent& value, Out& out) {
    out.text("code", value.code);
    out.text("path", value.path);
    out.text("message", value.message);
    out.flag("retryable", value.retryable);
}

template <typename Out>
void visit_fields(const PatchResult& value, Out& out) {
    out.text("status", value.status);
    out.number("checked_files", value.checked_files);
    out.number("files_to_patch", value.files_to_patch);
    out.number("files_patched", value.files_patched);
    out.number("bytes_downloaded", value.bytes_downloaded);
}

// Keys land in the order the visit calls them; ordered_json keeps that insertion order, which
// gives compact_json its declared member order.
struct JsonFields {
    Json object = Json::object();

    // The string_view name is copied into a std::string key for the JSON object.
    void number(std::string_view name, std::uint64_t value) { object[std::string(name)] = value; }
    void text(std::string_view name, std::string_view value) { object[std::string(name)] = value; }
    void flag(std::string_view name, bool value) { object[std::string(name)] = value; }
    void reason(std::string_view name, PlanReason value) { object[std::string(name)] = plan_reason_name(value); }

    // Defined below to_json, which it calls for each element.
    template <typename Element>
    void list(std::string_view name, const std::vector<Element>& elements);
};

// Runs the visitor into a fresh object and moves that object out as the result.
template <typename Record>
Json to_json(const Record& value) {
    JsonFields out;
    visit_fields(value, out);
    return std::move(out.object);
}

template <typename Element>
void JsonFields::list(std::string_view name, const std::vector<Element>& elements) {
    Json array = Json::array();
    for (const Element& element : elements) array.push_back(to_json(element));
    object[std::string(name)] = std::move(array);
}

// The switch names each kind; the return after it covers a value outside the enumerators, so a
// name is always returned.
std::string_view warning_name(PatchWarning::Kind kind) {
    switch (kind) {
        case PatchWarning::Kind::ProtectedFileSkipped: return "ProtectedFileSkipped";
    }
    return "ProtectedFileSkipped";
}

// A warning is written as its variant: the variant's name, then its fields beneath "details".
Json to_json(const PatchWarning& value) {
    JsonFields details;
    visit_fields(value, details);
    Json object = Json::object();
    // "code" is inserted before "details", and ordered_json keeps that order in the output.
    object["code"] = warning_name(value.kind);
    object["details"] = std::move(details.object);
    return object;
}

// to_json is found by plain lookup here, so the PatchWarning overload above, being no template, is
// picked over the generic one for a warning.
template <typename Record>
std::string compact(const Record& value) {
    // An indent of -1 makes dump write no whitespace at all.
    return dump(to_json(value), -1);
}

// "Name { a: 1, b: "x", c: [...] }".
class DebugFields {
public:
    // Example: PatchChecking{3, 5} gives "PatchChecking { checked_files: 3, total_files: 5 }".
    explicit DebugFields(std::string_view name) : out_(name) { out_ += " { "; }

    void number(std::string_view name, std::uint64_t value) { raw(name, fmt::format("{}", value)); }
    void text(std::string_view name, std::string_view value) { raw(name, debug_quote(value)); }
    void flag(std::string_view name, bool value) { raw(name, value ? "true" : "false"); }
    void reason(std::string_view name, PlanReason value) { raw(name, plan_reason_name(value)); }

    template <typename Element>
    void list(std::string_view name, const std::vector<Element>& elements) {
        std::string items = "[";
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) items += ", ";
            // Each element is written in its own debug form, so a plan's items read "[PlanItem {
            // ... }, PlanItem { ... }]"; an empty list gives "[]".
            items += debug_text(elements[i]);
        }
        raw(name, items + "]");
    }

    // Moves the text out, leaving the object with nothing useful, so this is called once, last.
    std::string finish() { return std::move(out_) + " }"; }

private:
    void raw(std::string_view name, std::string_view value) {
        // Only the first field goes in without a leading separator.
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += value;
    }

    std::string out_;
    bool first_ = true;
};

template <typename Record>
std::string debug_record(const Record& value, std::string_view name) {
    DebugFields out(name);
    visit_fields(value, out);
    return out.finish();
}

}  // namespace

// Copies the error's code, path, message and retryable flag, in PatchErrorEvent's field order.
PatchErrorEvent PatchErrorEvent::from(const LauncherError& error) {
    return PatchErrorEvent{error.code(), error.path(), error.message(), error.retryable()};
}

std::string_view plan_reason_name(PlanReason reason) {
    switch (reason) {
        case PlanReason::Missing: return "Missing";
        case PlanReason::SizeMismatch: return "SizeMismatch";
        case PlanReason::HashMismatch: return "HashMismatch";
    }
    // As with warning_name, this return covers a value outside the enumerators.
    return "Missing";
}

// Each overload instantiates compact for its record; PatchWarning's goes through the variant-form
// to_json.
std::string compact_json(const PatchChecking& value) { return compact(value); }
std::string compact_json(const PatchPlan& value) { return compact(value); }
std::string compact_json(const PlanItem& value) { return compact(value); }
std::string compact_json(const PatchFileStarted& value) { return compact(value); }
std::string compact_json(const PatchFileProgress& value) { return compact(value); }
std::string compact_json(const PatchFileCompleted& value) { return compact(value); }
std::string compact_json(const PatchWarning& value) { return compact(value); }
std::string compact_json(const PatchErrorEvent& value) { return compact(value); }
std::string compact_json(const PatchResult& value) { return compact(value); }

// The same JSON as compact_json, dumped with a two-space indent.
std::string pretty_json(const PatchResult& value) { return dump(to_json(value), 2); }

// Each record's name is given here as a literal and heads its debug text.
std::string debug_text(const PatchChecking& value) { return debug_record(value, "PatchChecking"); }
std::string debug_text(const PatchPlan& value) { return debug_record(value, "PatchPlan"); }
std::string debug_text(const PlanItem& value) { return debug_record(value, "PlanItem"); }
std::string debug_text(const PatchFileStarted& value) { return debug_record(value, "PatchFileStarted"); }
std::string debug_text(const PatchFileProgress& value) { return debug_record(value, "PatchFileProgress"); }
std::string debug_text(const PatchFileCompleted& value) { return debug_record(value, "PatchFileCompleted"); }
// Written as its variant: the variant's name stands where the type's name would.
std::string debug_text(const PatchWarning& value) { return debug_record(value, warning_name(value.kind)); }
std::string debug_text(const PatchErrorEvent& value) { return debug_record(value, "PatchErrorEvent"); }
std::string debug_text(const PatchResult& value) { return debug_record(value, "PatchResult"); }

}  // namespace kestrelvane
