/*
 * Describes each LauncherError variant in one constexpr table row, indexed by ErrorKind, giving
 * its debug name, code, retry flag, message template and the slots that hold its fields.
 * Compile-time checks keep the rows complete, in enum order, and with one "{}" per field. The
 * named constructors fill slots through ErrorFields, hiding address credentials in every text
 * except one named "path". message(), path(), debug_text(), code() and retryable() then read only
 * the row and those slots, so adding a variant means a new enumerator, a new row and a new
 * constructor, all in the same order.
 */
#include "launcher-core/error.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "launcher-core/os/path_text.hpp"
#include "launcher-core/text/text.hpp"
#include "launcher-core/text/url_credentials.hpp"

namespace kestrelvane {

namespace {

// Where a variant keeps each of its fields.
enum class Slot : std::uint8_t { File, Text, Reason, Number, Wrapped };

// A field's name appears in debug_text as "name: value", and a first field named "path" is what
// path() and with_text look for; the slot picks which LauncherError member holds it.
struct Field {
    std::string_view name;  // empty for the one unnamed field of a wrapping variant
    Slot slot;
};

// Whether a page may sensibly try again after the error.
enum class Retry : bool { No, Yes };

// Only the first field_count entries of fields are meaningful; the rest are filler.
struct Variant {
    ErrorKind kind;  // the row's own variant, so that the compiler checks the rows' order
    std::string_view name;
    std::string_view code;
    Retry retry;
    std::string_view message;  // each {} takes the next field in order
    std::array<Field, 2> fields;
    std::size_t field_count;
};

// Named "path", so path() returns it and debug_text prints "path: ..." with the path quoted.
constexpr Field file{"path", Slot::File};
// Unnamed, so debug_text prints the single-field form Name("...") instead of braces.
constexpr Field text{"", Slot::Text};
constexpr Field wrapped{"", Slot::Wrapped};
constexpr Field reason{"reason", Slot::Reason};
// Filler for an unused second entry; never read, because message() and debug_text stop at
// field_count.
constexpr Field none{"", Slot::Text};

// A text slot under a name, e.g. named_text("path") for ManifestDuplicatePath: it stays a string
// rather than a filesystem path, yet with_text keeps it verbatim and path() returns it.
constexpr Field named_text(std::string_view name) { return Field{name, Slot::Text}; }

using K = ErrorKind;

// One row per variant, in declaration order of ErrorKind.
// Laid out by hand, one entry to a line or a table row.
// clang-format off
constexpr auto variants = std::to_array<Variant>({
    {K::ConfigNotFound, "ConfigNotFound", "CONFIG_NOT_FOUND", Retry::No, "config not found: {}", {file, none}, 1},
    {K::ConfigParseFailed, "ConfigParseFailed", "CONFIG_PARSE_FAILED", Retry::No, "failed to parse config: {}", {text, none}, 1},
    {K::ConfigMissingField, "ConfigMissingField", "CONFIG_MISSING_FIELD", Retry::No, "config missing required field: {}", {named_text("field"), none}, 1},
    {K::ConfigInvalidField, "ConfigInvalidField", "CONFIG_INVALID_FIELD", Retry::No, "config invalid field `{}`: {}", {named_text("field"), reason}, 2},
    {K::LauncherUrlInvalid, "LauncherUrlInvalid", "LAUNCHER_URL_INVALID", Retry::No, "launcher_url invalid: {}", {text, none}, 1},
    {K::LauncherUrlNotHttps, "LauncherUrlNotHttps", "LAUNCHER_URL_NOT_HTTPS", Retry::No, "launcher_url must use https in production: {}", {text, none}, 1},
    {K::ManifestUrlInvalid, "ManifestUrlInvalid", "MANIFEST_URL_INVALID", Retry::No, "manifest_url invalid: {}", {text, none}, 1},
    {K::DataUrlInvalid, "DataUrlInvalid", "DATA_URL_INVALID", Retry::No, "data_url invalid: {}", {text, none}, 1},
    {K::CallsMissing, "CallsMissing", "CALLS_MISSING", Retry::No, "[calls] section is missing", {none, none}, 0},
    {K::UnknownAlias, "UnknownAlias", "UNKNOWN_ALIAS", Retry::No, "unknown alias: {}", {named_text("alias"), none}, 1},
    {K::InvalidAliasTarget, "InvalidAliasTarget", "INVALID_ALIAS_TARGET", Retry::No, "invalid alias target `{}`: {}", {named_text("alias"), reason}, 2},
    {K::TargetNotFound, "TargetNotFound", "TARGET_NOT_FOUND", Retry::No, "target not found: {}", {file, none}, 1},
    {K::TargetNotExecutable, "TargetNotExecutable", "TARGET_NOT_EXECUTABLE", Retry::No, "target is not an executable: {}", {file, none}, 1},
    {K::ProcessStartFailed, "ProcessStartFailed", "PROCESS_START_FAILED", Retry::No, "failed to start process `{}`: {}", {file, reason}, 2},
    {K::PatchAlreadyRunning, "PatchAlreadyRunning", "PATCH_ALREADY_RUNNING", Retry::No, "patch already running", {none, none}, 0},
    {K::PatchInProgress, "PatchInProgress", patch_in_progress_code, Retry::No, "patch in progress", {none, none}, 0},
    {K::ManifestDownloadFailed, "ManifestDownloadFailed", "MANIFEST_DOWNLOAD_FAILED", Retry::Yes, "manifest download failed: {}", {text, none}, 1},
    {K::ManifestParseFailed, "ManifestParseFailed", "MANIFEST_PARSE_FAILED", Retry::No, "manifest parse failed: {}", {text, none}, 1},
    {K::ManifestUnsupportedVersion, "ManifestUnsupportedVersion", "MANIFEST_UNSUPPORTED_VERSION", Retry::No, "unsupported manifest version: {}", {Field{"", Slot::Number}, none}, 1},
    {K::ManifestUnsupportedHash, "ManifestUnsupportedHash", "MANIFEST_UNSUPPORTED_HASH", Retry::No, "unsupported hash algorithm: {}", {text, none}, 1},
    {K::ManifestDuplicatePath, "ManifestDuplicatePath", "MANIFEST_DUPLICATE_PATH", Retry::No, "duplicate manifest path: {}", {named_text("path"), none}, 1},
    {K::ManifestInvalidPath, "ManifestInvalidPath", "MANIFEST_INVALID_PATH", Retry::No, "invalid manifest path `{}`: {}", {named_text("path"), reason}, 2},
    {K::ProtectedFileSkipped, "ProtectedFileSkipped", "PROTECTED_FILE_SKIPPED", Retry::No, "protected file skipped: {}", {file, none}, 1},
    {K::LocalFileReadFailed, "LocalFileReadFailed", "LOCAL_FILE_READ_FAILED", Retry::No, "local file read failed `{}`: {}", {file, reason}, 2},
    {K::LocalHashFailed, "LocalHashFailed", "LOCAL_HASH_FAILED", Retry::No, "local hash failed `{}`: {}", {file, reason}, 2},
    {K::DownloadFailed, "DownloadFailed", "DOWNLOAD_FAILED", Retry::Yes, "download failed for `{}`: {}", {named_text("path"), reason}, 2},
    {K::DownloadCancelled, "DownloadCancelled", "DOWNLOAD_CANCELLED", Retry::No, "download cancelled", {none, none}, 0},
    {K::HashMismatch, "HashMismatch", "HASH_MISMATCH", Retry::No, "hash mismatch for `{}`", {file, none}, 1},
    {K::FileLocked, "FileLocked", "FILE_LOCKED", Retry::Yes, "file locked `{}`: {}", {file, reason}, 2},
    {K::ReplaceFailed, "ReplaceFailed", "REPLACE_FAILED", Retry::No, "replace failed `{}`: {}", {file, reason}, 2},
    {K::RemoteUiLoadFailed, "RemoteUiLoadFailed", "REMOTE_UI_LOAD_FAILED", Retry::No, "remote UI load failed", {none, none}, 0},
    {K::Io, "Io", "INTERNAL_ERROR", Retry::No, "{}", {wrapped, none}, 1},
    {K::Join, "Join", "INTERNAL_ERROR", Retry::No, "{}", {wrapped, none}, 1},
    {K::Http, "Http", "INTERNAL_ERROR", Retry::No, "{}", {wrapped, none}, 1},
    {K::Url, "Url", "INTERNAL_ERROR", Retry::No, "{}", {wrapped, none}, 1},
});
// clang-format on

constexpr bool rows_in_kind_order() {
    // Each row's kind must equal its index, e.g. row 3 must be ConfigInvalidField, whose
    // underlying value is 3; this is what makes variant_of a plain index.
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (std::to_underlying(variants[i].kind) != i) return false;
    return true;
}

// Counts non-overlapping "{}" pairs, stepping past each match: "config invalid field `{}`: {}"
// gives 2, "{}{}" gives 2.
constexpr std::size_t placeholders(std::string_view message) {
    std::size_t count = 0;
    for (std::size_t at = message.find("{}"); at != std::string_view::npos; at = message.find("{}", at + 2)) ++count;
    return count;
}

// This keeps message() from taking more fields than a row owns, so its next_field index stays
// below field_count, which is at most 2.
constexpr bool messages_take_their_fields() {
    return std::ranges::all_of(variants, [](const Variant& v) { return placeholders(v.message) == v.field_count; });
}

// A new ErrorKind without a row, or rows out of order, fails the build here, not at run time.
static_assert(variants.size() == error_kind_count, "one row per ErrorKind");
static_assert(rows_in_kind_order(), "the rows in the order of ErrorKind");
static_assert(messages_take_their_fields(), "one {} in a message for each field of its row");

// Unchecked index: valid because kind_ is only ever set from an enumerator by the named
// constructors, and the asserts above prove there is one row per enumerator.
const Variant& variant_of(ErrorKind kind) { return variants[static_cast<std::size_t>(kind)]; }

}  // namespace

// Reads a LauncherError's fields by slot; a friend so that the table above stays the only
// description of which variant owns what.
struct ErrorFields {
    // The human form used by message() and path(): a path through path_text, a number printed in
    // decimal, a wrapped error's own text.
    static std::string text_of(const LauncherError& e, Slot slot) {
        switch (slot) {
            case Slot::File: return path_text(e.file_);
            case Slot::Text: return e.text_;
            case Slot::Reason: return e.reason_;
            case Slot::Number: return fmt::format("{}", e.number_);
            case Slot::Wrapped: return e.wrapped_.text;
        }
        // Reached only for a Slot value outside its enumerators.
        return {};
    }

    // The quoted form used by debug_text; a wrapped error supplies its own debug string, which is
    // used unquoted.
    static std::string debug_of(const LauncherError& e, Slot slot) {
        switch (slot) {
            case Slot::File: return debug_quote_path(e.file_);
            case Slot::Text: return debug_quote(e.text_);
            case Slot::Reason: return debug_quote(e.reason_);
            case Slot::Number: return fmt::format("{}", e.number_);
            case Slot::Wrapped: return e.wrapped_.debug;
        }
        return {};
    }

    static LauncherError make(ErrorKind kind) { return LauncherError(kind); }
    // The path is stored as given; only the reason has credentials hidden.
    static LauncherError with_file(ErrorKind kind, std::filesystem::path path, std::string reason = {}) {
        LauncherError e(kind);
        e.file_ = std::move(path);
        e.reason_ = hide_url_credentials(reason);
        return e;
    }
    // A path keeps its text as written; it names a file, not a server.
    static LauncherError with_text(ErrorKind kind, std::string text, std::string reason = {}) {
        // Every constructor starts from the kind alone; the members the row does not use keep
        // their defaults, which lets the defaulted operator== compare whole values.
        LauncherError e(kind);
        // ManifestDuplicatePath, ManifestInvalidPath and DownloadFailed name their first field
        // "path", so their text is kept as written; ConfigParseFailed's is unnamed and goes
        // through hide_url_credentials.
        e.text_ = variant_of(kind).fields[0].name == "path" ? std::move(text) : hide_url_credentials(text);
        e.reason_ = hide_url_credentials(reason);
        return e;
    }
    // Used only by ManifestUnsupportedVersion, the one row with a Number slot.
    static LauncherError with_number(ErrorKind kind, std::int64_t number) {
        LauncherError e(kind);
        e.number_ = number;
        return e;
    }
    static LauncherError with_wrapped(ErrorKind kind, WrappedError wrapped) {
        LauncherError e(kind);
        // Both the text and the debug form are hidden, since either can reach a page or a console.
        e.wrapped_ = WrappedError{hide_url_credentials(wrapped.text), hide_url_credentials(wrapped.debug)};
        return e;
    }
};

using F = ErrorFields;

// One line per variant.
// clang-format off
LauncherError LauncherError::config_not_found(std::filesystem::path path) { return F::with_file(K::ConfigNotFound, std::move(path)); }
// Each constructor passes its own kind to the helper matching its row's slots: with_file for a
// File slot, with_text for Text plus an optional Reason, with_number, with_wrapped, or make for
// rows with no fields.
LauncherError LauncherError::config_parse_failed(std::string text) { return F::with_text(K::ConfigParseFailed, std::move(text)); }
LauncherError LauncherError::config_missing_field(std::string field) { return F::with_text(K::ConfigMissingField, std::move(field)); }
LauncherError LauncherError::config_invalid_field(std::string field, std::string reason) { return F::with_text(K::ConfigInvalidField, std::move(field), std::move(reason)); }
LauncherError LauncherError::launcher_url_invalid(std::string text) { return F::with_text(K::LauncherUrlInvalid, std::move(text)); }
// A configured address, which a transfer may be given: its user information as libcurl reads it.
LauncherError LauncherError::launcher_url_not_https(std::string url) { return F::with_text(K::LauncherUrlNotHttps, hide_address_credentials(url)); }
LauncherError LauncherError::manifest_url_invalid(std::string text) { return F::with_text(K::ManifestUrlInvalid, std::move(text)); }
LauncherError LauncherError::data_url_invalid(std::string text) { return F::with_text(K::DataUrlInvalid, std::move(text)); }
// No fields: the message is the template itself, "[calls] section is missing".
LauncherError LauncherError::calls_missing() { return F::make(K::CallsMissing); }
LauncherError LauncherError::unknown_alias(std::string alias) { return F::with_text(K::UnknownAlias, std::move(alias)); }
LauncherError LauncherError::invalid_alias_target(std::string alias, std::string reason) { return F::with_text(K::InvalidAliasTarget, std::move(alias), std::move(reason)); }
LauncherError LauncherError::target_not_found(std::filesystem::path path) { return F::with_file(K::TargetNotFound, std::move(path)); }
LauncherError LauncherError::target_not_executable(std::filesystem::path path) { return F::with_file(K::TargetNotExecutable, std::move(path)); }
LauncherError LauncherError::process_start_failed(std::filesystem::path path, std::string reason) { return F::with_file(K::ProcessStartFailed, std::move(path), std::move(reason)); }
LauncherError LauncherError::patch_already_running() { return F::make(K::PatchAlreadyRunning); }
LauncherError LauncherError::patch_in_progress() { return F::make(K::PatchInProgress); }
LauncherError LauncherError::manifest_download_failed(std::string text) { return F::with_text(K::ManifestDownloadFailed, std::move(text)); }
LauncherError LauncherError::manifest_parse_failed(std::string text) { return F::with_text(K::ManifestParseFailed, std::move(text)); }
LauncherError LauncherError::manifest_unsupported_version(std::int64_t version) { return F::with_number(K::ManifestUnsupportedVersion, version); }
LauncherError LauncherError::manifest_unsupported_hash(std::string name) { return F::with_text(K::ManifestUnsupportedHash, std::move(name)); }
LauncherError LauncherError::manifest_duplicate_path(std::string path) { return F::with_text(K::ManifestDuplicatePath, std::move(path)); }
LauncherError LauncherError::manifest_invalid_path(std::string path, std::string reason) { return F::with_text(K::ManifestInvalidPath, std::move(path), std::move(reason)); }
LauncherError LauncherError::protected_file_skipped(std::filesystem::path path) { return F::with_file(K::ProtectedFileSkipped, std::move(path)); }
LauncherError LauncherError::local_file_read_failed(std::filesystem::path path, std::string reason) { return F::with_file(K::LocalFileReadFailed, std::move(path), std::move(reason)); }
LauncherError LauncherError::local_hash_failed(std::filesystem::path path, std::string reason) { return F::with_file(K::LocalHashFailed, std::move(path), std::move(reason)); }
// The path arrives as a string, a manifest entry rather than a local file, yet path() still
// returns it because its row names the field "path".
LauncherError LauncherError::download_failed(std::string path, std::string reason) { return F::with_text(K::DownloadFailed, std::move(path), std::move(reason)); }
LauncherError LauncherError::download_cancelled() { return F::make(K::DownloadCancelled); }
LauncherError LauncherError::hash_mismatch(std::filesystem::path path) { return F::with_file(K::HashMismatch, std::move(path)); }
LauncherError LauncherError::file_locked(std::filesystem::path path, std::string reason) { return F::with_file(K::FileLocked, std::move(path), std::move(reason)); }
LauncherError LauncherError::replace_failed(std::filesystem::path path, std::string reason) { return F::with_file(K::ReplaceFailed, std::move(path), std::move(reason)); }
LauncherError LauncherError::remote_ui_load_failed() { return F::make(K::RemoteUiLoadFailed); }
// The IoError is flattened into its message and debug text, then hidden like the library errors
// below.
LauncherError LauncherError::io(IoError error) { return F::with_wrapped(K::Io, WrappedError{error.message(), error.debug_text()}); }
LauncherError LauncherError::join(WrappedError error) { return F::with_wrapped(K::Join, std::move(error)); }
LauncherError LauncherError::http(WrappedError error) { return F::with_wrapped(K::Http, std::move(error)); }
LauncherError LauncherError::url(WrappedError error) { return F::with_wrapped(K::Url, std::move(error)); }
// clang-format on

std::string_view LauncherError::name() const { return variant_of(kind_).name; }

// Io, Join, Http and Url all answer INTERNAL_ERROR; PatchInProgress shares patch_in_progress_code
// with the commands that refuse without building an error.
std::string LauncherError::code() const { return std::string(variant_of(kind_).code); }

// Copies the template and replaces each "{}" with the next field's text, in row order:
// ConfigInvalidField with field "data_url" and reason "bad" gives "config invalid field
// `data_url`: bad".
std::string LauncherError::message() const {
    const Variant& v = variant_of(kind_);
    std::string out;
    std::size_t next_field = 0;
    const std::string_view tpl = v.message;
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        // The bound check stops a '{' that ends the template from being read past, so such a '{'
        // is copied as is.
        if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}') {
            out += F::text_of(*this, v.fields[next_field++].slot);
            // Skips the '}' of the pair just replaced.
            ++i;
        } else {
            out += tpl[i];
        }
    }
    return out;
}

// HashMismatch or ConfigNotFound give the path_text of their file; UnknownAlias or CallsMissing
// give an empty string.
std::string LauncherError::path() const {
    const Variant& v = variant_of(kind_);
    // Exactly the variants with a field named "path" have a path text.
    if (v.field_count > 0 && v.fields[0].name == "path") return F::text_of(*this, v.fields[0].slot);
    return {};
}

// Three shapes: no fields gives "CallsMissing"; an unnamed first field gives Io(<debug>) or
// ConfigParseFailed("..."); named fields give ConfigInvalidField { field: "x", reason: "y" }.
std::string LauncherError::debug_text() const {
    const Variant& v = variant_of(kind_);
    std::string out(v.name);
    if (v.field_count == 0) return out;
    // Every row whose first field is unnamed has a field count of 1, so printing just that field
    // shows the whole value.
    if (v.fields[0].name.empty()) return out + "(" + F::debug_of(*this, v.fields[0].slot) + ")";
    out += " { ";
    for (std::size_t i = 0; i < v.field_count; ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}: {}", v.fields[i].name, F::debug_of(*this, v.fields[i].slot));
    }
    return out + " }";
}

// Only the ManifestDownloadFailed, DownloadFailed and FileLocked rows say Retry::Yes.
bool LauncherError::retryable() const { return variant_of(kind_).retry == Retry::Yes; }

}  // namespace kestrelvane
