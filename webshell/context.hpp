#pragma once

// What the shell must know about the application before it opens any window. The program fills
// these types with its constants and hands one AppContext to the application builder, which keeps
// it for the life of the application.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "webshell/access/access_authority.hpp"
#include "webshell/semantic_version.hpp"

namespace kestrelvane::webshell {

// An image the shell can show as an icon: four bytes per pixel (red, green, blue, alpha), rows
// from top to bottom. The pixels are borrowed from constant data or owned.
struct IconImage {
    std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    [[nodiscard]] std::span<const std::uint8_t> bytes() const;
};

// Where a window's page comes from.
struct ExternalPage {
    std::string url;  // an absolute address, shown as given
};
struct AppPage {
    std::string path;  // "index.html": resolved against the frontend address
};
using WindowPage = std::variant<ExternalPage, AppPage>;

// The settings of one window (and of the one webview it holds, which bears the same label).
struct WindowSettings {
    std::string label;
    WindowPage page;
    std::string title;
    double width = 800;  // inner size, in logical (scale-independent) units
    double height = 600;
    // Fitting the window to a work area smaller than its size makes it no smaller than this.
    int smallest_fitted_width = 1;
    int smallest_fitted_height = 1;
    bool resizable = true;
    bool visible = true;
    bool centred = false;
};

// How page and shell talk: directly, with no isolation layer in between (the only pattern this
// shell offers).
enum class IpcPattern : std::uint8_t { Direct };

struct AssetProtocolSettings {
    bool enabled = false;
    std::vector<std::string> scope;  // allowed paths
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> development_content_security_policy;
    std::optional<std::map<std::string, std::string>> extra_response_headers;
    std::vector<std::string> capabilities;
    AssetProtocolSettings asset_protocol;
    IpcPattern ipc_pattern = IpcPattern::Direct;
    bool freeze_prototype = false;
};

struct AppSettings {
    std::vector<WindowSettings> windows;             // opened by the shell at start-up
    std::optional<std::filesystem::path> tray_icon;  // none: no tray icon
    bool with_global_page_api = false;               // inject global_page_scripts into pages
    SecuritySettings security;
};

struct BuildSettings {
    // The frontend address: the application's own pages resolve against it and every page under
    // it (same scheme, host and port) is local content.
    std::optional<boost::urls::url> development_url;
    std::optional<std::filesystem::path> frontend_location;
    std::optional<std::string> runner;
    std::optional<std::string> before_development_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    std::vector<std::filesystem::path> additional_watch_folders;
};

// Settings used only when the executable is packaged.
struct BundleSettings {
    bool active = false;
    std::vector<std::string> icons;
};

struct ShellConfig {
    std::optional<std::string> schema;
    std::string product_name;
    std::string version;     // as written; PackageIdentity holds the parsed form
    std::string identifier;  // reverse-domain form; names the application's data folders
    std::optional<std::string> main_binary_name;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, nlohmann::json> plugins;  // facility name -> settings
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// The application's embedded pages, scripts and styles, with their content-security hashes.
struct EmbeddedAssets {
    std::map<std::string, std::vector<std::uint8_t>> assets;          // by path
    std::map<std::string, std::vector<std::string>> page_csp_hashes;  // by page path
    std::vector<std::string> global_csp_hashes;
};

// The shell's source of the application's embedded content.
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void setup() = 0;
    [[nodiscard]] virtual std::optional<std::span<const std::uint8_t>> get(std::string_view path) const = 0;
    [[nodiscard]] virtual std::vector<std::string> paths() const = 0;
    // The global hashes followed by the page's own.
    [[nodiscard]] virtual std::vector<std::string> csp_hashes(std::string_view page) const = 0;
};

// The provider over a table of embedded assets, which it owns.
class EmbeddedAssetProvider final : public AssetProvider {
public:
    explicit EmbeddedAssetProvider(EmbeddedAssets assets) : assets_(std::move(assets)) {}
    void setup() override {}
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> get(std::string_view path) const override;
    [[nodiscard]] std::vector<std::string> paths() const override;
    [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view page) const override;

private:
    EmbeddedAssets assets_;
};

struct AppContext {
    ShellConfig shell_config;
    PackageIdentity package_identity;
    std::optional<std::filesystem::path> config_folder;
    std::optional<std::vector<std::uint8_t>> app_icon;  // an encoded icon file
    std::optional<IconImage> default_window_icon;
    std::optional<IconImage> tray_icon;
    AccessAuthority access_authority;
    std::unique_ptr<AssetProvider> assets;
    // Injected into every frame at document start, in order, when the global page API is on.
    std::optional<std::vector<std::string_view>> global_page_scripts;
    IpcPattern ipc_pattern = IpcPattern::Direct;
};

// The origin under which the shell serves its own built-in content. Its host, under
// ".localhost", is the built-in host of LocalContentRules.
inline constexpr std::string_view builtin_origin = "https://shell.localhost";

// What counts as local content for this context: the built-in host and the development address.
[[nodiscard]] LocalContentRules local_content_rules(const AppContext& context);

}  // namespace kestrelvane::webshell
