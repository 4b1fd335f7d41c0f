#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// The variants of LauncherError, in their fixed order: the table in error.cpp is indexed by it.
// Url stays last: it gives the count.
enum class ErrorKind : std::uint8_t {
    ConfigNotFound,
    ConfigParseFailed,
    ConfigMissingField,
    ConfigInvalidField,
    LauncherUrlInvalid,
    LauncherUrlNotHttps,
    ManifestUrlInvalid,
    DataUrlInvalid,
    CallsMissing,
    UnknownAlias,
    InvalidAliasTarget,
    TargetNotFound,
    TargetNotExecutable,
    ProcessStartFailed,
    PatchAlreadyRunning,
    PatchInProgress,
    ManifestDownloadFailed,
    ManifestParseFailed,
    ManifestUnsupportedVersion,
    ManifestUnsupportedHash,
    ManifestDuplicatePath,
    ManifestInvalidPath,
    ProtectedFileSkipped,
    LocalFileReadFailed,
    LocalHashFailed,
    DownloadFailed,
    DownloadCancelled,
    HashMismatch,
    FileLocked,
    ReplaceFailed,
    RemoteUiLoadFailed,
    Io,
    Join,
    Http,
    Url,
};

inline constexpr std::size_t error_kind_count = std::to_underlying(ErrorKind::Url) + 1;

// The codes with which the page's commands refuse by themselves, building no LauncherError: a
// patch run is in progress (also the code of PatchInProgress), or there is none to cancel.
inline constexpr std::string_view patch_in_progress_code = "PATCH_IN_PROGRESS";
inline constexpr std::string_view patch_not_running_code = "PATCH_NOT_RUNNING";

// An error of a library wrapped by Join, Http or Url: its own text and its own debug form.
struct WrappedError {
    std::string text;
    std::string debug;

    friend bool operator==(const WrappedError&, const WrappedError&) = default;
};

// The one error type of the launcher core. A plain value: which of the fields below are
// meaningful depends on `kind` (see the field table in error.cpp). Build it only through the
// named constructors, which take exactly the fields that the variant owns. Its texts reach
// consoles, pages and message boxes, so every field but a path keeps an address in it with its
// user information hidden (hide_url_credentials): a configured address, or one that a library
// quotes in its message.
class LauncherError {
public:
    static LauncherError config_not_found(std::filesystem::path path);
    static LauncherError config_parse_failed(std::string text);
    static LauncherError config_missing_field(std::string field);
    static LauncherError config_invalid_field(std::string field, std::string reason);
    static LauncherError launcher_url_invalid(std::string text);
    static LauncherError launcher_url_not_https(std::string url);
    static LauncherError manifest_url_invalid(std::string text);
    static LauncherError data_url_invalid(std::string text);
    static LauncherError calls_missing();
    static LauncherError unknown_alias(std::string alias);
    static LauncherError invalid_alias_target(std::string alias, std::string reason);
    static LauncherError target_not_found(std::filesystem::path path);
    static LauncherError target_not_executable(std::filesystem::path path);
    static LauncherError process_start_failed(std::filesystem::path path, std::string reason);
    static LauncherError patch_already_running();
    static LauncherError patch_in_progress();
    static LauncherError manifest_download_failed(std::string text);
    static LauncherError manifest_parse_failed(std::string text);
    static LauncherError manifest_unsupported_version(std::int64_t version);
    static LauncherError manifest_unsupported_hash(std::string name);
    static LauncherError manifest_duplicate_path(std::string path);
    static LauncherError manifest_invalid_path(std::string path, std::string reason);
    static LauncherError protected_file_skipped(std::filesystem::path path);
    static LauncherError local_file_read_failed(std::filesystem::path path, std::string reason);
    static LauncherError local_hash_failed(std::filesystem::path path, std::string reason);
    static LauncherError download_failed(std::string path, std::string reason);
    static LauncherError download_cancelled();
    static LauncherError hash_mismatch(std::filesystem::path path);
    static LauncherError file_locked(std::filesystem::path path, std::string reason);
    static LauncherError replace_failed(std::filesystem::path path, std::string reason);
    static LauncherError remote_ui_load_failed();
    static LauncherError io(IoError error);
    static LauncherError join(WrappedError error);
    static LauncherError http(WrappedError error);
    static LauncherError url(WrappedError error);

    [[nodiscard]] ErrorKind kind() const { return kind_; }
    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string code() const;
    [[nodiscard]] std::string path() const;
    [[nodiscard]] std::string debug_text() const;

    // The variant's name, as in the debug text ("ConfigNotFound").
    [[nodiscard]] std::string_view name() const;

    // True for the errors a page may sensibly retry (their rows in error.cpp say so): a failed
    // manifest or file download, a locked file.
    [[nodiscard]] bool retryable() const;

    friend bool operator==(const LauncherError&, const LauncherError&) = default;

private:
    explicit LauncherError(ErrorKind kind) : kind_(kind) {}

    friend struct ErrorFields;

    ErrorKind kind_;
    std::filesystem::path file_;  // the path-buffer field
    std::string text_;            // the first string field (or the only one)
    std::string reason_;          // the second string field
    std::int64_t number_ = 0;
    WrappedError wrapped_;  // Io, Join, Http, Url
};

template <typename T>
using Result = std::expected<T, LauncherError>;

}  // namespace kestrelvane
