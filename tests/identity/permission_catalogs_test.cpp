/*
 * Checks the manifest table that build_manifest_table returns. It covers which keys the table
 * holds and in what order, and how many permissions and default-set members each manifest has. It
 * checks that every permission allows or denies one command named after it and that default sets
 * keep their listed order. It also checks that module_catalog_names finds the catalogs under the
 * shell's module names. Each test builds its own table, so no test depends on another having run
 * first.
 */
#include "launcher-app/identity/permission_catalogs.hpp"

#include <gtest/gtest.h>

#include "webshell/access/module_catalog.hpp"

namespace kestrelvane {
namespace {

using webshell::ManifestTable;

// Turns a command name into the spelling its permission identifier uses, so "emit_to" becomes
// "emit-to". The text is taken by value, so the caller's string is left unchanged.
std::string hyphenated(std::string text) {
    for (char& c : text)
        if (c == '_') c = '-';
    return text;
}

// The expected list is in byte-wise sorted order. "core" comes before "core:app" because it is a
// prefix of it, and "__app-acl__" comes first because '_' sorts before 'c'.
TEST(PermissionCatalogs, HoldThirteenManifestsInKeyOrder) {
    const ManifestTable table = build_manifest_table();
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : table) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                              "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                                              "core:window", "log", "shell"}));
}

TEST(PermissionCatalogs, EachManifestHasItsCountsAndOrders) {
    const ManifestTable table = build_manifest_table();
    // One row per manifest: the counts, plus the first and last entries of each ordered
    // collection. This pins down both ends without listing every entry.
    struct Case {
        const char* key;
        std::size_t permissions;
        std::size_t default_members;  // 0: no default set
        const char* first_permission;
        const char* last_permission;
        const char* first_member;
        const char* last_member;
    };
    // Permissions are read through begin() and rbegin(), so the first and last come in identifier
    // order. Default members keep their listed order, which is why core:app's set starts at
    // "allow-version" and not at the alphabetically earlier "allow-bundle-type".
    const Case cases[] = {
        {"__app-acl__", 10, 0, "allow-app-exit", "deny-patch-files", "", ""},
        {"core", 0, 9, "", "", "core:path:default", "core:tray:default"},
        {"core:app", 30, 8, "allow-app-hide", "deny-version", "allow-version", "allow-supports-multiple-windows"},
        {"core:event", 8, 4, "allow-emit", "deny-unlisten", "allow-listen", "allow-emit-to"},
        {"core:image", 10, 5, "allow-from-bytes", "deny-size", "allow-new", "allow-size"},
        {"core:menu", 44, 22, "allow-append", "deny-text", "allow-new", "allow-set-icon"},
        {"core:path", 16, 8, "allow-basename", "deny-resolve-directory", "allow-resolve-directory",
         "allow-is-absolute"},
        {"core:resources", 2, 1, "allow-close", "deny-close", "allow-close", "allow-close"},
        {"core:tray", 24, 12, "allow-get-by-id", "deny-set-visible", "allow-new", "allow-set-show-menu-on-left-click"},
        {"core:webview", 36, 4, "allow-clear-all-browsing-data", "deny-webview-size", "allow-get-all-webviews",
         "allow-internal-toggle-devtools"},
        {"core:window", 156, 28, "allow-activity-name", "deny-unminimize", "allow-get-all-windows",
         "allow-internal-toggle-maximize"},
        {"log", 2, 1, "allow-log", "deny-log", "allow-log", "allow-log"},
        {"shell", 10, 1, "allow-execute", "deny-stdin-write", "allow-open", "allow-open"},
    };
    for (const Case& c : cases) {
        // Labels every failure in this iteration with the manifest key.
        SCOPED_TRACE(c.key);
        // at() throws for a missing key, which fails the test instead of going on with no
        // manifest.
        const webshell::PermissionManifest& manifest = table.at(c.key);
        // This is an ASSERT because calling begin() or rbegin() on an empty map would be undefined
        // if the count were wrong.
        ASSERT_EQ(manifest.permissions.size(), c.permissions);
        // The "core" manifest has no permissions of its own, only a default set that names other
        // manifests' sets.
        if (c.permissions > 0) {
            EXPECT_EQ(manifest.permissions.begin()->first, c.first_permission);
            EXPECT_EQ(manifest.permissions.rbegin()->first, c.last_permission);
        }
        // A zero count stands for "no default set". In these rows only "__app-acl__" has one.
        if (c.default_members == 0) {
            EXPECT_FALSE(manifest.default_set);
            continue;
        }
        // The set must be present before it is dereferenced on the next line.
        ASSERT_TRUE(manifest.default_set);
        const webshell::PermissionGroup& set = *manifest.default_set;
        EXPECT_EQ(set.identifier, "default");
        EXPECT_EQ(set.description, "");
        ASSERT_EQ(set.members.size(), c.default_members);
        EXPECT_EQ(set.members.front(), c.first_member);
        EXPECT_EQ(set.members.back(), c.last_member);
        // These two checks run only for manifests that have a default set, because the
        // "__app-acl__" row leaves at the continue above. The next test repeats them for every
        // manifest.
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema);
    }
}

// Walks every permission of every manifest. An identifier "allow-x-y" must allow exactly the
// command "x_y" and must have a "deny-x-y" twin. Any other identifier must deny exactly one
// command. The per-manifest counts above add up to 10+0+30+8+10+44+16+2+24+36+156+2+10 = 348,
// which is 174 of each kind.
TEST(PermissionCatalogs, EveryPermissionAllowsOrDeniesExactlyOneCommandByTheRule) {
    const ManifestTable table = build_manifest_table();
    std::size_t allows = 0;
    std::size_t denies = 0;
    for (const auto& [key, manifest] : table) {
        EXPECT_TRUE(manifest.permission_sets.empty()) << key;
        EXPECT_FALSE(manifest.global_scope_schema) << key;
        for (const auto& [identifier, permission] : manifest.permissions) {
            SCOPED_TRACE(key + " " + identifier);
            EXPECT_EQ(permission.identifier, identifier);
            EXPECT_FALSE(permission.version);
            EXPECT_FALSE(permission.description);
            EXPECT_FALSE(permission.scope_entries_allowed);
            EXPECT_FALSE(permission.scope_entries_denied);
            EXPECT_FALSE(permission.platforms);
            // Anything not starting with "allow-" is counted as a deny. The check below then fails
            // it unless it equals "deny-" plus its command.
            if (identifier.starts_with("allow-")) {
                ++allows;
                // This is an ASSERT so that commands_allowed[0] below is always in range.
                ASSERT_EQ(permission.commands_allowed.size(), 1u);
                EXPECT_TRUE(permission.commands_denied.empty());
                // The command is mapped forward, for example "emit_to" to "allow-emit-to". Mapping
                // the identifier back could not tell a hyphen from an underscore.
                EXPECT_EQ("allow-" + hyphenated(permission.commands_allowed[0]), identifier);
                // substr(6) drops the six characters of "allow-", so "allow-log" must pair with
                // "deny-log".
                EXPECT_TRUE(manifest.permissions.contains("deny-" + identifier.substr(6)));
            } else {
                ++denies;
                ASSERT_EQ(permission.commands_denied.size(), 1u);
                EXPECT_TRUE(permission.commands_allowed.empty());
                EXPECT_EQ("deny-" + hyphenated(permission.commands_denied[0]), identifier);
            }
        }
        // A member names an allow permission of the same manifest, or another manifest's set.
        if (!manifest.default_set) continue;
        // A set reference such as "core:path:default" passes when the text before its last colon,
        // "core:path", is a table key. An "allow-…" member has no colon, so rfind gives npos,
        // substr keeps the whole name, and only the permissions lookup can match it.
        for (const std::string& member : manifest.default_set->members) {
            EXPECT_TRUE(manifest.permissions.contains(member) || table.contains(member.substr(0, member.rfind(':'))))
                << key << " " << member;
        }
    }
    // Both totals are 348 / 2, so every allow has exactly one deny partner and nothing is left
    // unpaired.
    EXPECT_EQ(allows, 174u);
    EXPECT_EQ(denies, 174u);
}

// Spot-checks permissions whose commands contain underscores or appear in more than one manifest.
// "allow-new" in core:menu and in core:image each allow only "new", and each is looked up in its
// own manifest.
TEST(PermissionCatalogs, NamedPermissionsAllowTheirOwnModulesCommands) {
    const ManifestTable table = build_manifest_table();
    struct Case {
        const char* manifest;
        const char* permission;
        std::vector<std::string> allowed;
        std::vector<std::string> denied;
    };
    const Case cases[] = {
        {"__app-acl__", "allow-call-alias", {"call_alias"}, {}},
        {"__app-acl__", "deny-call-alias", {}, {"call_alias"}},
        {"core:app", "allow-toolkit-version", {"toolkit_version"}, {}},
        {"core:event", "allow-emit-to", {"emit_to"}, {}},
        {"core:menu", "deny-set-as-windows-menu-for-nsapp", {}, {"set_as_windows_menu_for_nsapp"}},
        {"core:menu", "allow-new", {"new"}, {}},
        {"core:image", "allow-new", {"new"}, {}},
        {"core:path", "allow-resolve-directory", {"resolve_directory"}, {}},
        {"core:tray", "deny-set-show-menu-on-left-click", {}, {"set_show_menu_on_left_click"}},
        {"core:webview", "allow-print", {"print"}, {}},
        {"core:window", "allow-set-visible-on-all-workspaces", {"set_visible_on_all_workspaces"}, {}},
        {"core:window", "deny-hide", {}, {"hide"}},
        {"shell", "allow-stdin-write", {"stdin_write"}, {}},
        {"shell", "deny-open", {}, {"open"}},
    };
    for (const Case& c : cases) {
        // Both at() calls throw on an unknown manifest or permission, which fails the test.
        const webshell::CommandPermission& permission = table.at(c.manifest).permissions.at(c.permission);
        EXPECT_EQ(permission.commands_allowed, c.allowed) << c.manifest << " " << c.permission;
        EXPECT_EQ(permission.commands_denied, c.denied) << c.manifest << " " << c.permission;
    }
}

// Default sets keep the order they were written in, not sorted order. core's set begins with
// "core:path:default", and the window and menu sets are checked at fixed positions inside that
// order.
TEST(PermissionCatalogs, DefaultSetsKeepTheirOwnOrder) {
    const ManifestTable table = build_manifest_table();
    EXPECT_EQ(table.at("core").default_set->members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(table.at("core:app").default_set->members,
              (std::vector<std::string>{"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
                                        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                        "allow-supports-multiple-windows"}));
    const auto& window = table.at("core:window").default_set->members;
    EXPECT_EQ(window[2], "allow-inner-position");
    EXPECT_EQ(window[17], "allow-title");
    EXPECT_EQ(window[24], "allow-is-always-on-top");
    const auto& menu = table.at("core:menu").default_set->members;
    EXPECT_EQ(menu[9], "allow-create-default");
    EXPECT_EQ(menu[17], "allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(menu[18], "allow-set-as-help-menu-for-nsapp");
}

// The shell answers a command it does not serve from these catalogs, under its module names.
TEST(PermissionCatalogs, AreFoundUnderTheShellsModuleNames) {
    const ManifestTable table = build_manifest_table();
    // Each pair is a module name without the "core:" prefix (log and shell have none) and a
    // command from that module's catalog. The refused pairs below are a command from another
    // module and "patch_files", which only "__app-acl__" holds.
    const std::pair<const char*, const char*> unserved[] = {
        {"app", "app_hide"},           {"event", "emit_to"},   {"image", "new"},     {"menu", "popup"},
        {"path", "resolve_directory"}, {"resources", "close"}, {"tray", "new"},      {"webview", "print"},
        {"window", "theme"},           {"log", "log"},         {"shell", "execute"},
    };
    for (const auto& [module, command] : unserved)
        EXPECT_TRUE(webshell::module_catalog_names(table, module, command)) << module << " " << command;
    EXPECT_FALSE(webshell::module_catalog_names(table, "window", "app_hide"));
    EXPECT_FALSE(webshell::module_catalog_names(table, "app", "patch_files"));
}

}  // namespace
}  // namespace kestrelvane
