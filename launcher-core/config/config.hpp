#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "launcher-core/error.hpp"

namespace kestrelvane {

struct CallOptions {
    bool elevated = false;
};

// The smallest window that a configuration may ask for, in logical units; the window is never
// fitted to a smaller work area below it either.
inline constexpr int smallest_window_width = 320;
inline constexpr int smallest_window_height = 240;

struct WindowConfig {
    double width = 1280.0;
    double height = 800.0;
    bool resizable = true;
};

std::string default_hash_algorithm();

struct PatchConfig {
    std::uint64_t max_concurrent_downloads = 3;
    bool verify_after_download = true;
    bool resume_downloads = false;
    std::string hash_algorithm = default_hash_algorithm();
};

struct SecurityConfig {
    bool allow_http = false;
};

// The loaded configuration, exactly as the document gives it; never changed after loading.
struct Config {
    std::int64_t config_version = 0;
    std::string title;
    std::string launcher_url;
    std::string manifest_url;
    std::string data_url;
    std::unordered_map<std::string, std::string> calls;  // alias -> target relative to the launcher directory
    std::unordered_map<std::string, CallOptions> call_options;
    WindowConfig window;
    PatchConfig patch;
    SecurityConfig security;

    // Whether `alias` is started through the elevation prompt.
    [[nodiscard]] bool is_elevated(std::string_view alias) const;
};

// Maps a TOML document onto Config by shape and value kinds alone; on failure the TOML reader's
// message (without position or source line).
[[nodiscard]] std::expected<Config, std::string> read_config_document(std::string_view text);

}  // namespace kestrelvane
