#include "webshell/access/access_authority.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

std::vector<LabelPattern> labels(std::initializer_list<const char*> texts) {
    std::vector<LabelPattern> out;
    for (const char* text : texts) out.push_back(LabelPattern::compile(text).value());
    return out;
}

CommandGrant remote(const char* pattern, std::vector<LabelPattern> windows) {
    return CommandGrant{RemoteOrigin{std::make_shared<const UrlPattern>(UrlPattern::parse(pattern).value())},
                        std::move(windows),
                        {},
                        std::nullopt};
}

// The four entries every row of the launcher's grant holds.
std::vector<CommandGrant> main_window_row() {
    return {CommandGrant{LocalOrigin{}, labels({"main"}), {}, std::nullopt},
            remote("http://localhost:*", labels({"main"})), remote("http://127.0.0.1:*", labels({"main"})),
            remote("https://*", labels({"main"}))};
}

ManifestTable own_manifest() {
    PermissionManifest manifest;
    CommandPermission allow;
    allow.identifier = "allow-app-exit";
    allow.commands_allowed = {"app_exit"};
    CommandPermission deny;
    deny.identifier = "deny-app-exit";
    deny.commands_denied = {"app_exit"};
    manifest.permissions.insert_or_assign(allow.identifier, allow);
    manifest.permissions.insert_or_assign(deny.identifier, deny);
    ManifestTable table;
    table.insert_or_assign("__app-acl__", std::move(manifest));
    return table;
}

AccessAuthority launcher_like_authority(bool guard = true) {
    GrantTable grant;
    for (const char* key : {"app_exit", "get_status", "plugin:window|theme", "plugin:log|log"})
        grant.allowed.insert_or_assign(key, main_window_row());
    grant.guard_own_commands = guard;
    return AccessAuthority(own_manifest(), std::move(grant));
}

LocalContentRules launcher_rules() {
    LocalContentRules rules;
    rules.development_url = "https://localhost:3000/";
    return rules;
}

CommandRequest request(std::string key, std::string url, std::string window = "main") {
    return CommandRequest{std::move(key), std::move(window), std::move(window), std::move(url)};
}

TEST(AccessAuthority, AdmitsOnlyFittingOriginsAndWindows) {
    const AccessAuthority authority = launcher_like_authority();
    struct Case {
        std::string key;
        std::string url;
        std::string window;
        bool admitted;
    };
    const Case cases[] = {
        {"get_status", "https://example.com/launcher", "main", true},
        {"get_status", "https://example.com:443/", "main", true},
        {"get_status", "https://example.com:8443/", "main", false},
        {"get_status", "https://EXAMPLE.COM/", "main", true},
        {"get_status", "https://user@example.com/?q=1#frag", "main", true},
        {"get_status", "http://localhost/", "main", true},
        {"get_status", "http://localhost:5173/ui", "main", true},
        {"get_status", "http://LOCALHOST:8080/", "main", true},
        {"get_status", "http://127.0.0.1:9000/", "main", true},
        {"get_status", "http://127.0.0.1/", "main", true},
        {"get_status", "http://example.com/", "main", false},
        {"get_status", "http://[::1]:8080/", "main", false},
        {"get_status", "http://[::1]/", "main", false},
        // What past the origin a browser leaves raw does not matter.
        {"get_status", "http://127.0.0.1:9000/#a|b", "main", true},
        {"get_status", "https://example.com/p|q?q=a|b#%zz", "main", true},
        {"get_status", "http://example.com/#a|b", "main", false},
        {"get_status", "ftp://localhost/", "main", false},
        {"get_status", "file:///home/user/page.html", "main", false},
        {"app_exit", "https://localhost:3000/any/path.html?x", "main", true},  // development address: local
        {"app_exit", "https://shell.localhost/", "main", true},
        {"app_exit", "https://example.com/", "Main", false},
        {"app_exit", "https://example.com/", "main2", false},
        {"app_exit", "https://example.com/", "", false},
        {"app_exit", "https://localhost:3000/", "secondary", false},
        {"get_status", "null", "main", false},  // sandboxed frame
        {"get_status", "not a url", "main", false},
        {"plugin:window|theme", "https://example.com/", "main", true},
        {"plugin:log|log", "http://127.0.0.1:1/", "main", true},
    };
    for (const Case& c : cases) {
        auto decision = authority.decide(request(c.key, c.url, c.window), launcher_rules());
        EXPECT_EQ(decision.has_value(), c.admitted) << c.key << " from " << c.url << " in \"" << c.window << "\"";
        if (!decision) {
            EXPECT_EQ(decision.error(), "Command " + c.key + " not allowed by ACL");
        }
    }
}

TEST(AccessAuthority, LooksKeysUpByteForByte) {
    const AccessAuthority authority = launcher_like_authority();
    for (const char* key : {"App_Exit", "APP_EXIT", "app_exit ", "window|theme", "plugin:window|Theme",
                            "plugin:window|theme|extra", "plugin:Window|theme", "plugin:window", "", "unknown"}) {
        auto decision = authority.decide(request(key, "https://shell.localhost/"), launcher_rules());
        ASSERT_FALSE(decision) << key;
        EXPECT_EQ(decision.error(), std::string("Command ") + key + " not allowed by ACL");
    }
}

TEST(AccessAuthority, RoutesAdmittedKeys) {
    const AccessAuthority authority = launcher_like_authority();
    auto own = authority.decide(request("app_exit", "https://example.com/"), launcher_rules());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->to_program);
    EXPECT_EQ(own->command, "app_exit");

    auto plugin = authority.decide(request("plugin:window|theme", "https://example.com/"), launcher_rules());
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(plugin->to_program);
    EXPECT_EQ(plugin->module, "window");
    EXPECT_EQ(plugin->command, "theme");

    Route extra = route_of("plugin:window|theme|ignored");
    EXPECT_EQ(extra.module, "window");
    EXPECT_EQ(extra.command, "theme");
}

TEST(AccessAuthority, AdmitsTheChannelDataCommandWithoutARow) {
    const AccessAuthority authority = launcher_like_authority();
    for (const char* url : {"https://example.com/", "http://example.com/", "null"}) {
        auto decision = authority.decide(request(std::string(channel_data_command_key), url, "other"),
                                         launcher_rules());
        ASSERT_TRUE(decision) << url;
        EXPECT_EQ(decision->module, "__ipc");
        EXPECT_EQ(decision->command, "fetch_channel_data");
    }
}

TEST(AccessAuthority, DenyPermissionsOfTheCatalogHaveNoEffect) {
    const AccessAuthority authority = launcher_like_authority();
    ASSERT_TRUE(authority.manifests().at("__app-acl__").permissions.contains("deny-app-exit"));
    EXPECT_TRUE(authority.decide(request("app_exit", "https://example.com/"), launcher_rules()));
}

TEST(AccessAuthority, GuardFlagDecidesOwnCommandsFromLocalContentOnly) {
    const AccessAuthority unguarded = launcher_like_authority(false);
    // Not in the grant: admitted for local content only while the guard is off.
    EXPECT_TRUE(unguarded.decide(request("cancel_patch", "https://shell.localhost/", "other"), launcher_rules()));
    EXPECT_FALSE(unguarded.decide(request("cancel_patch", "https://example.com/"), launcher_rules()));
    EXPECT_FALSE(unguarded.decide(request("plugin:window|close", "https://shell.localhost/"), launcher_rules()));

    const AccessAuthority guarded = launcher_like_authority(true);
    EXPECT_FALSE(guarded.decide(request("cancel_patch", "https://shell.localhost/"), launcher_rules()));
}

TEST(AccessAuthority, ExplicitDenialWinsAndWebviewLabelsCount) {
    GrantTable grant;
    grant.allowed.insert_or_assign("get_status", main_window_row());
    std::vector<CommandGrant> deny_row;
    deny_row.push_back(remote("http://127.0.0.1:*", labels({"*"})));
    grant.denied.insert_or_assign("get_status", std::move(deny_row));
    std::vector<CommandGrant> by_webview;
    by_webview.push_back(CommandGrant{LocalOrigin{}, {}, labels({"panel-*"}), std::nullopt});
    grant.allowed.insert_or_assign("patch_files", std::move(by_webview));
    grant.guard_own_commands = true;
    const AccessAuthority authority({}, std::move(grant));

    EXPECT_FALSE(authority.decide(request("get_status", "http://127.0.0.1:8080/"), launcher_rules()));
    EXPECT_TRUE(authority.decide(request("get_status", "http://localhost:8080/"), launcher_rules()));

    CommandRequest panel{"patch_files", "other-window", "panel-left", "https://shell.localhost/"};
    EXPECT_TRUE(authority.decide(panel, launcher_rules()));
    panel.webview_label = "side";
    EXPECT_FALSE(authority.decide(panel, launcher_rules()));
}

TEST(AccessAuthority, AnswersFittingEntriesInRowOrder) {
    const AccessAuthority authority = launcher_like_authority();
    const auto& row = authority.grant().allowed.at("get_status");
    auto local = authority.matching_grants("get_status", "main", "main",
                                           classify_origin("https://shell.localhost/", launcher_rules()));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0], &row[0]);
    auto loopback = authority.matching_grants("get_status", "main", "main",
                                              classify_origin("http://127.0.0.1:1/", launcher_rules()));
    ASSERT_EQ(loopback.size(), 1u);
    EXPECT_EQ(loopback[0], &row[2]);
    EXPECT_TRUE(
        authority
            .matching_grants("get_status", "main2", "main2", classify_origin("https://example.com/", launcher_rules()))
            .empty());
}

TEST(AccessAuthority, RoutingTextsKeepTheirWording) {
    EXPECT_EQ(refusal_text("plugin:shell|execute"), "Command plugin:shell|execute not allowed by ACL");
    EXPECT_EQ(module_not_found_text("tray"), "plugin tray not found");
    EXPECT_EQ(command_not_found_text("theme"), "Command theme not found");
}

}  // namespace
}  // namespace kestrelvane::webshell
