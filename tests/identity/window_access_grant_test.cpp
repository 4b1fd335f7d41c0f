/*
 * Tests build_window_access_grant, which turns the manifest table into a grant table of 99 allowed
 * command keys in a fixed order. Each key's row has four entries, the local origin and three
 * remote URL patterns, all limited to the window "main". The tests also check the keys command_key
 * builds and the error that names a default member no catalog holds. Finally, they check the
 * decisions an AccessAuthority gives when built from the same table and grant. Every test gets a
 * fresh grant through launcher_grant.
 */
#include "launcher-app/identity/window_access_grant.hpp"

#include <set>

#include <gtest/gtest.h>

#include "launcher-app/identity/app_identity.hpp"
#include "launcher-app/identity/permission_catalogs.hpp"
#include "webshell/access/access_authority.hpp"

namespace kestrelvane {
namespace {

// Uses EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
// The build error is printed before value() is reached.
webshell::GrantTable launcher_grant() {
    auto grant = build_window_access_grant(build_manifest_table());
    EXPECT_TRUE(grant) << grant.error();
    return std::move(grant).value();
}

// The granted keys, module by module, as the product's permission data lists them.
std::vector<std::string> expected_keys() {
    // Modules are listed so that the joined keys come out in byte-wise order. The bare
    // "__app-acl__" commands sort before "plugin:", and modules and commands within it are
    // alphabetical. The per-module counts 5+8+4+5+1+22+8+1+1+12+4+28 add up to the 99 keys.
    const std::vector<std::pair<std::string, std::vector<std::string>>> modules = {
        {"", {"app_exit", "call_alias", "cancel_patch", "get_status", "patch_files"}},
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "toolkit_version", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"log", {"log"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                    "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    std::vector<std::string> keys;
    for (const auto& [module, commands] : modules)
        for (const std::string& command : commands)
            keys.push_back(module.empty() ? command : "plugin:" + module + "|" + command);
    return keys;
}

// Compares the full ordered key list and confirms the grant holds only allowed rows, with no
// denials and no scopes.
TEST(WindowAccessGrant, GrantsExactlyTheNinetyNineKeysInOrder) {
    const webshell::GrantTable grant = launcher_grant();
    std::vector<std::string> keys;
    for (const auto& [key, row] : grant.allowed) keys.push_back(key);
    ASSERT_EQ(keys.size(), 99u);
    EXPECT_EQ(keys, expected_keys());
    EXPECT_EQ(keys.front(), "app_exit");
    EXPECT_EQ(keys.back(), "plugin:window|title");
    EXPECT_TRUE(grant.denied.empty());
    EXPECT_TRUE(grant.command_scopes.empty());
    EXPECT_TRUE(grant.global_scopes.empty());
    EXPECT_TRUE(grant.guard_own_commands);
}

// Row entry 0 is the local origin. Entries 1 to 3 are remote origins in the fixed order below.
// Every entry is limited to the window pattern "main", with no webview pattern and no scope.
TEST(WindowAccessGrant, EveryRowHoldsTheFourEntriesWithPatternsOfItsOwn) {
    const webshell::GrantTable grant = launcher_grant();
    // Collected by address to show that each remote entry owns its compiled pattern instead of
    // sharing one.
    std::set<const webshell::UrlPattern*> url_patterns;
    for (const auto& [key, row] : grant.allowed) {
        SCOPED_TRACE(key);
        ASSERT_EQ(row.size(), 4u);
        EXPECT_TRUE(std::holds_alternative<webshell::LocalOrigin>(row[0].origin));
        const char* remote_texts[] = {"http://localhost:*", "http://127.0.0.1:*", "https://*"};
        // i - 1 maps entries 1 to 3 onto the three pattern texts.
        for (std::size_t i = 1; i < 4; ++i) {
            const auto* remote = std::get_if<webshell::RemoteOrigin>(&row[i].origin);
            ASSERT_TRUE(remote && remote->pattern);
            EXPECT_EQ(remote->pattern->text(), remote_texts[i - 1]);
            url_patterns.insert(remote->pattern.get());
        }
        for (const webshell::CommandGrant& entry : row) {
            ASSERT_EQ(entry.window_patterns.size(), 1u);
            EXPECT_EQ(entry.window_patterns[0].text(), "main");
            EXPECT_TRUE(entry.webview_patterns.empty());
            EXPECT_FALSE(entry.scope_ref);
        }
    }
    EXPECT_EQ(url_patterns.size(), 99u * 3u);  // no compiled pattern shared between entries
}

// Commands that have permissions in the catalogs but belong to no default set get no key. For
// example, shell's execute and stdin_write have none even though "allow-execute" exists.
TEST(WindowAccessGrant, CommandsOutsideTheDefaultSetsHaveNoKey) {
    const webshell::GrantTable grant = launcher_grant();
    for (const char* key :
         {"plugin:window|set_title", "plugin:window|close", "plugin:window|create", "plugin:window|toggle_maximize",
          "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|set_app_theme",
          "plugin:webview|clear_all_browsing_data", "plugin:webview|create_webview", "plugin:webview|print",
          "plugin:shell|execute", "plugin:shell|kill", "plugin:shell|spawn", "plugin:shell|stdin_write"})
        EXPECT_FALSE(grant.allowed.contains(key)) << key;
}

// A "core:x" manifest key loses its "core:" prefix, other plugin keys keep their name, and
// "__app-acl__" leaves the command bare.
TEST(WindowAccessGrant, CommandKeysFollowTheManifestKey) {
    EXPECT_EQ(command_key("__app-acl__", "get_status"), "get_status");
    EXPECT_EQ(command_key("core:window", "theme"), "plugin:window|theme");
    EXPECT_EQ(command_key("log", "log"), "plugin:log|log");
    EXPECT_EQ(command_key("shell", "open"), "plugin:shell|open");
}

TEST(WindowAccessGrant, ReportsACatalogThatLacksAGrantedPermission) {
    webshell::ManifestTable table = build_manifest_table();
    // Adds a default member that core:path does not define. The build must fail, and its error
    // must name the member as "manifest:permission".
    table.at("core:path").default_set->members.push_back("allow-nothing");
    auto grant = build_window_access_grant(table);
    ASSERT_FALSE(grant);
    EXPECT_NE(grant.error().find("core:path:allow-nothing"), std::string::npos) << grant.error();
}

// The grant as the shell applies it, through the real authority.
TEST(WindowAccessGrant, AdmitsAndRefusesPagesThroughTheAuthority) {
    // The authority receives its own freshly built table and grant. The local-content rules carry
    // only the development URL.
    const webshell::AccessAuthority authority(build_manifest_table(), launcher_grant());
    webshell::LocalContentRules rules;
    rules.development_url = std::string(development_url);
    struct Case {
        const char* key;
        const char* url;
        const char* window;
        bool admitted;
    };
    const Case cases[] = {
        {"get_status", "https://launcher.example.com/", "main", true},
        {"get_status", "https://launcher.example.com:443/", "main", true},
        {"get_status", "https://launcher.example.com:8443/", "main", false},
        {"get_status", "https://LAUNCHER.Example.COM/ui", "main", true},
        {"get_status", "https://someone@launcher.example.com/?q=1#top", "main", true},
        {"get_status", "http://localhost/", "main", true},
        {"get_status", "http://localhost:8080/", "main", true},
        {"get_status", "http://127.0.0.1:9999/page", "main", true},
        {"get_status", "http://127.0.0.1/", "main", true},
        {"get_status", "http://launcher.example.com/", "main", false},
        {"get_status", "http://[::1]:8080/", "main", false},
        {"get_status", "null", "main", false},
        {"app_exit", "https://localhost:3000/", "main", true},
        {"app_exit", "https://localhost:3000/nested/index.html?x=1#y", "main", true},
        {"app_exit", "https://shell.localhost/index.html", "main", true},
        {"app_exit", "https://launcher.example.com/", "Main", false},
        {"app_exit", "https://launcher.example.com/", "main2", false},
        {"app_exit", "https://launcher.example.com/", "", false},
        {"APP_EXIT", "https://launcher.example.com/", "main", false},
        {"window|theme", "https://launcher.example.com/", "main", false},
        {"plugin:window|theme", "https://launcher.example.com/", "main", true},
        {"plugin:window|theme|extra", "https://launcher.example.com/", "main", false},
        {"plugin:window|set_title", "https://shell.localhost/", "main", false},
        {"plugin:shell|execute", "https://shell.localhost/", "main", false},
        {"plugin:shell|open", "http://localhost:5173/", "main", true},
        {"plugin:log|log", "https://shell.localhost/", "main", true},
        {"unknown_command", "https://shell.localhost/", "main", false},
        {"plugin:__ipc|fetch_channel_data", "https://launcher.example.com:8443/", "other", true},
    };
    for (const Case& c : cases) {
        // The same window name fills both of the request's middle fields.
        webshell::CommandRequest request{c.key, c.window, c.window, c.url};
        auto decision = authority.decide(request, rules);
        EXPECT_EQ(decision.has_value(), c.admitted) << c.key << " from " << c.url << " in \"" << c.window << "\"";
        if (!decision) {
            // Every refusal carries one message that names the key exactly as it was requested.
            EXPECT_EQ(decision.error(), std::string("Command ") + c.key + " not allowed by ACL");
        }
    }
}

}  // namespace
}  // namespace kestrelvane
