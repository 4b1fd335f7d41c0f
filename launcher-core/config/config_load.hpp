#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher-core/config/config.hpp"
#include "launcher-core/error.hpp"
#include "launcher-core/net/url.hpp"

namespace kestrelvane {

// Scheme, host and port of the launcher page's address.
using LauncherOrigin = UrlOrigin;

// The configuration file beside the executable: its folder, its file stem + ".toml"
// (C:\Games\Kv\my.launcher.exe -> C:\Games\Kv\my.launcher.toml). ConfigInvalidField "exe_path"
// when the path has no parent or no UTF-8 file stem.
[[nodiscard]] Result<std::filesystem::path> config_path_for_exe(const std::filesystem::path& exe_path);

// Reads, maps and validates the configuration file; the first failure in the fixed order of
// checks is returned. The Config comes back exactly as the document gives it.
[[nodiscard]] Result<Config> load_config(const std::filesystem::path& config_path);

// `url` must parse as an absolute URL (LauncherUrlInvalid, ManifestUrlInvalid or DataUrlInvalid
// by `name`: "launcher_url", "manifest_url", "data_url"; any other name counts as
// "launcher_url") and, when `require_https`, use https (LauncherUrlNotHttps for all three).
[[nodiscard]] Result<void> validate_url_field(std::string_view url, std::string_view name, bool require_https);

// A `calls` entry as the load checks it: a non-blank alias and a target that normalises as a
// relative path. InvalidAliasTarget otherwise. No containment or existence test here.
[[nodiscard]] Result<void> validate_alias_target(std::string_view alias, std::string_view target);

// The origin of the launcher page's address; Url when it does not parse, LauncherUrlInvalid
// "missing host" when it has no host (file:///x, data:...).
[[nodiscard]] Result<LauncherOrigin> launcher_origin(std::string_view url);

}  // namespace kestrelvane
