/*
 * Assembles the shell's application context from constant data: the shell settings and package
 * identity come from the identity constants, the embedded assets go into a provider, and the
 * permission manifests are built first and then read to resolve the window-access grant. Manifests
 * and grant are then moved together into one access authority. The steps that can fail are wrapped
 * in KV_TRY, and the page scripts and window icon are referenced rather than built.
 */
#include "launcher-app/identity/app_context.hpp"

#include "launcher-app/identity/app_identity.hpp"
#include "launcher-app/identity/default_window_icon.hpp"
#include "launcher-app/identity/permission_catalogs.hpp"
#include "launcher-app/identity/window_access_grant.hpp"
#include "launcher-core/try.hpp"
#include "webshell/page_scripts.hpp"

namespace kestrelvane {

std::expected<webshell::AppContext, std::string> build_app_context(webshell::EmbeddedAssets assets) {
    webshell::ShellConfig shell_config = KV_TRY(make_shell_config());
    auto provider = std::make_unique<webshell::EmbeddedAssetProvider>(std::move(assets));
    webshell::PackageIdentity identity = KV_TRY(make_package_identity());
    webshell::ManifestTable manifests = build_manifest_table();
    // The grant reads the manifest table here, before the table is moved into the AccessAuthority
    // below; building the grant after that move would resolve references against a moved-from
    // table.
    webshell::GrantTable grant = KV_TRY(build_window_access_grant(manifests));

    // Borrowed, not copied: the table is constant data.
    webshell::IconImage window_icon{default_window_icon_pixels(), default_window_icon_size, default_window_icon_size};

    // Designated initializers must follow AppContext's member order; the config folder, app icon
    // and tray icon stay empty, and IPC uses the direct pattern.
    return webshell::AppContext{
        .shell_config = std::move(shell_config),
        .package_identity = std::move(identity),
        .config_folder = std::nullopt,  // the settings are code, not a configuration file
        .app_icon = std::nullopt,
        .default_window_icon = std::move(window_icon),
        .tray_icon = std::nullopt,
        .access_authority = webshell::AccessAuthority(std::move(manifests), std::move(grant)),
        .assets = std::move(provider),
        .global_page_scripts = std::vector<std::string_view>{webshell::global_api_script(), webshell::log_api_script(),
                                                             webshell::shell_open_api_script()},
        .ipc_pattern = webshell::IpcPattern::Direct,
    };
}

}  // namespace kestrelvane
