/*
 * Locates, reads and checks the configuration file. config_path_for_exe turns the executable path
 * into the .toml file beside it; load_config reads that whole file, requires UTF-8, maps it with
 * read_config_document and then applies validate_config, so a Config it returns has passed every
 * check below. validate_url_field and validate_alias_target map each failure onto a LauncherError
 * and are used by validate_config, and launcher_origin derives a URL's origin.
 */
#include "launcher-core/config/config_load.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include <fmt/format.h>

#include "launcher-core/net/url.hpp"
#include "launcher-core/os/file_reader.hpp"
#include "launcher-core/os/missing_file.hpp"
#include "launcher-core/os/path_text.hpp"
#include "launcher-core/paths/path_rules.hpp"
#include "launcher-core/text/md5_text.hpp"
#include "launcher-core/text/text.hpp"
#include "launcher-core/text/unicode.hpp"
#include "launcher-core/text/utf8.hpp"
#include "launcher-core/try.hpp"

namespace kestrelvane {

namespace {

constexpr std::string_view invalid_stem = "executable filename is not valid UTF-8";

// True when every character is Unicode White_Space, so that trimming would leave nothing.
bool is_blank(std::string_view text) {
    // The empty text counts as blank, so an empty title fails in the same way as an all-whitespace
    // one; any undecodable byte makes the text not blank.
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = decode_utf8(text, at);
        if (!c || !is_white_space(*c)) return false;
    }
    return true;
}

// Up to the last dot; the whole name when it has none or its only dot leads (.launcher).
std::filesystem::path::string_type file_stem(const std::filesystem::path::string_type& name) {
    const auto dot = name.rfind(std::filesystem::path::value_type('.'));
    // E.g. "launcher.exe" gives "launcher", "a.b.exe" gives "a.b", and ".launcher" or "launcher"
    // stays whole.
    if (dot == std::filesystem::path::string_type::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// A template, so that only the branch of the platform's own character type is compiled.
template <typename Name>
bool is_utf8_name(const Name& name) {
    if constexpr (std::is_same_v<typename Name::value_type, char>) {
        return !find_utf8_fault(name).has_value();
    } else {
        // UTF-16 names: the conversion refuses unpaired surrogates.
        try {
            (void)std::filesystem::path(name).u8string();
            return true;
        } catch (...) {
            return false;
        }
    }
}

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    auto reader = FileReader::open(path);
    if (!reader) return std::unexpected(std::move(reader).error());
    std::string content;
    // A 64 KiB stack buffer; reading ends when read returns 0 bytes, and any read error discards
    // what was collected so far.
    std::array<std::byte, 64 * 1024> buffer;
    for (;;) {
        auto count = reader->read(buffer);
        if (!count) return std::unexpected(std::move(count).error());
        if (*count == 0) return content;
        content.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

Result<std::string> read_config_text(const std::filesystem::path& config_path) {
    auto content = read_whole_file(config_path);
    if (!content) {
        // A missing file becomes config_not_found; any other open or read error carries the OS
        // message.
        if (is_missing_file_error(content.error()))
            return std::unexpected(LauncherError::config_not_found(config_path));
        return std::unexpected(LauncherError::local_file_read_failed(config_path, content.error().message()));
    }
    // The whole file must be valid UTF-8 before the TOML reader sees it.
    if (find_utf8_fault(*content))
        return std::unexpected(
            LauncherError::local_file_read_failed(config_path, "stream did not contain valid UTF-8"));
    return std::move(*content);
}

Result<void> validate_config(const Config& config) {
    // Only version 1 is accepted; e.g. 2 fails with "expected 1, got 2".
    if (config.config_version != 1)
        return std::unexpected(LauncherError::config_invalid_field(
            "config_version", fmt::format("expected {}, got {}", 1, config.config_version)));
    if (is_blank(config.title)) return std::unexpected(LauncherError::config_missing_field("title"));

    // With allow_http set, any scheme that parses passes; otherwise each of the three URLs must
    // use https.
    const bool require_https = !config.security.allow_http;
    KV_TRY(validate_url_field(config.launcher_url, "launcher_url", require_https));
    KV_TRY(validate_url_field(config.manifest_url, "manifest_url", require_https));
    KV_TRY(validate_url_field(config.data_url, "data_url", require_https));

    // At least one alias is required. The maps are unordered, so when several aliases are bad,
    // which one is reported is unspecified.
    if (config.calls.empty()) return std::unexpected(LauncherError::calls_missing());
    for (const auto& [alias, target] : config.calls) KV_TRY(validate_alias_target(alias, target));

    for (const auto& [alias, options] : config.call_options)
        if (!config.calls.contains(alias))
            return std::unexpected(LauncherError::config_invalid_field(
                fmt::format("call_options.{}", alias), "call options must reference an alias declared in [calls]"));

    // The comparisons are false for NaN, so NaN fails as well.
    if (!(std::isfinite(config.window.width) && config.window.width >= smallest_window_width))
        return std::unexpected(LauncherError::config_invalid_field(
            "window.width", fmt::format("must be at least {}", smallest_window_width)));
    // Same rule as the width: 239.5 and infinity fail, 240.0 passes.
    if (!(std::isfinite(config.window.height) && config.window.height >= smallest_window_height))
        return std::unexpected(LauncherError::config_invalid_field(
            "window.height", fmt::format("must be at least {}", smallest_window_height)));

    // The error shows the requested name lower-cased in ASCII, e.g. "SHA256" appears as "sha256".
    if (!names_md5(config.patch.hash_algorithm))
        return std::unexpected(LauncherError::config_invalid_field(
            "patch.hash_algorithm",
            fmt::format("unsupported hash algorithm: {}", ascii_lower(config.patch.hash_algorithm))));
    return {};
}

}  // namespace

Result<std::filesystem::path> config_path_for_exe(const std::filesystem::path& exe_path) {
    std::filesystem::path exe = exe_path;
    // A trailing separator leaves an empty last element; the name is the one before it.
    while (exe.has_relative_path() && !exe.has_filename()) exe = exe.parent_path();
    // A bare root, a bare drive or the empty path has no parent folder.
    if (!exe.has_relative_path())
        return std::unexpected(
            LauncherError::config_invalid_field("exe_path", "executable path has no parent directory"));

    // "." and ".." are refused outright; file_stem would give both the stem ".".
    const auto name = exe.filename().native();
    if (name == std::filesystem::path::string_type(1, '.') || name == std::filesystem::path::string_type(2, '.'))
        return std::unexpected(LauncherError::config_invalid_field("exe_path", std::string(invalid_stem)));
    const auto stem = file_stem(name);
    if (!is_utf8_name(stem))
        return std::unexpected(LauncherError::config_invalid_field("exe_path", std::string(invalid_stem)));

    // "launcher.exe" becomes "launcher.toml" in the same folder; the suffix is widened char by
    // char into the platform's path character type.
    auto config_name = stem;
    for (const char c : std::string_view(".toml"))
        config_name.push_back(static_cast<std::filesystem::path::value_type>(c));
    return exe.parent_path() / config_name;
}

Result<Config> load_config(const std::filesystem::path& config_path) {
    // The steps run in order: read and UTF-8 check, then the TOML mapping, whose error is prefixed
    // with the path, then the semantic checks of validate_config.
    const std::string text = KV_TRY(read_config_text(config_path));
    auto config = read_config_document(text);
    if (!config)
        return std::unexpected(
            LauncherError::config_parse_failed(fmt::format("{}: {}", path_text(config_path), config.error())));
    KV_TRY(validate_config(*config));
    return std::move(*config);
}

Result<void> validate_url_field(std::string_view url, std::string_view name, bool require_https) {
    const auto parsed = parse_absolute_url(url);
    if (!parsed) {
        // The field name picks the parse error kind: manifest_url and data_url have their own, any
        // other name reports as launcher_url. The https rule below reports launcher_url_not_https
        // for all three fields.
        if (name == "manifest_url") return std::unexpected(LauncherError::manifest_url_invalid(parsed.error().text));
        if (name == "data_url") return std::unexpected(LauncherError::data_url_invalid(parsed.error().text));
        return std::unexpected(LauncherError::launcher_url_invalid(parsed.error().text));
    }
    if (require_https && url_scheme(*parsed) != "https")
        return std::unexpected(LauncherError::launcher_url_not_https(std::string(url)));
    return {};
}

Result<void> validate_alias_target(std::string_view alias, std::string_view target) {
    if (is_blank(alias))
        return std::unexpected(LauncherError::invalid_alias_target(std::string(alias), "alias is empty"));
    // Absolute targets are refused before normalization; the normalized result is only checked,
    // not stored, so Config keeps each target as written.
    if (is_absolute_path(target))
        return std::unexpected(LauncherError::invalid_alias_target(std::string(alias), "absolute path"));
    if (const auto normalized = normalize_relative_path(target); !normalized)
        return std::unexpected(LauncherError::invalid_alias_target(std::string(alias), normalized.error().message()));
    return {};
}

Result<LauncherOrigin> launcher_origin(std::string_view url) {
    auto parsed = parse_absolute_url(url);
    if (!parsed) return std::unexpected(LauncherError::url(std::move(parsed).error()));
    // An empty host is refused before url_origin is asked, so a returned origin comes from a URL
    // with a non-empty host.
    if (url_host(*parsed).empty()) return std::unexpected(LauncherError::launcher_url_invalid("missing host"));
    auto origin = url_origin(*parsed);
    if (!origin) return std::unexpected(LauncherError::url(std::move(origin).error()));
    return std::move(*origin);
}

}  // namespace kestrelvane
