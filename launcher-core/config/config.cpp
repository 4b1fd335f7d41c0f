/*
 * Describes the TOML shape of the configuration as nested record schemas and reads documents
 * through them. Each record pairs a TOML key with a member pointer and a value reader; the members
 * that carry default initializers in the structs are listed as defaulted fields, while
 * config_version, title, the three URLs and calls are required. The schemas are built once during
 * static initialization and used by read_config_document. On failure only the TOML reader's
 * message is kept.
 */
#include "launcher-core/config/config.hpp"

#include "launcher-core/text/md5_text.hpp"
#include "launcher-core/toml/toml_mapping.hpp"

namespace kestrelvane {

// Gives PatchConfig::hash_algorithm the MD5 name as its default, which validation later accepts
// through names_md5.
std::string default_hash_algorithm() { return std::string(md5_name); }

bool Config::is_elevated(std::string_view alias) const {
    // An alias absent from call_options counts as not elevated; alias is copied into a std::string
    // because the map's default hash and equality take only std::string keys.
    const auto entry = call_options.find(std::string(alias));
    return entry != call_options.end() && entry->second.elevated;
}

namespace {

const auto call_options_record = record<CallOptions>("CallOptions",
                                                     defaulted_field("elevated", &CallOptions::elevated, bool_value));

const auto window_record = record<WindowConfig>("WindowConfig",
                                                defaulted_field("width", &WindowConfig::width, f64_value),
                                                defaulted_field("height", &WindowConfig::height, f64_value),
                                                defaulted_field("resizable", &WindowConfig::resizable, bool_value));

const auto patch_record = record<PatchConfig>(
    "PatchConfig", defaulted_field("max_concurrent_downloads", &PatchConfig::max_concurrent_downloads, u64_value),
    defaulted_field("verify_after_download", &PatchConfig::verify_after_download, bool_value),
    defaulted_field("resume_downloads", &PatchConfig::resume_downloads, bool_value),
    defaulted_field("hash_algorithm", &PatchConfig::hash_algorithm, string_value));

const auto security_record = record<SecurityConfig>(
    "SecurityConfig", defaulted_field("allow_http", &SecurityConfig::allow_http, bool_value));

// The top-level record nests the sub-records above: window, patch and security as tables,
// call_options as a map of CallOptions tables keyed by alias, calls as a map of strings.
const auto config_record = record<Config>(
    "Config", required_field("config_version", &Config::config_version, i64_value),
    required_field("title", &Config::title, string_value),
    required_field("launcher_url", &Config::launcher_url, string_value),
    required_field("manifest_url", &Config::manifest_url, string_value),
    required_field("data_url", &Config::data_url, string_value),
    required_field("calls", &Config::calls, map_of(string_value)),
    defaulted_field("call_options", &Config::call_options, map_of(call_options_record)),
    defaulted_field("window", &Config::window, window_record), defaulted_field("patch", &Config::patch, patch_record),
    defaulted_field("security", &Config::security, security_record));

}  // namespace

std::expected<Config, std::string> read_config_document(std::string_view text) {
    auto config = read_toml_document(text, config_record);
    // Only the message is moved out of the TOML error; any other detail it holds is dropped.
    if (!config) return std::unexpected(std::move(config.error().message));
    return std::move(*config);
}

}  // namespace kestrelvane
