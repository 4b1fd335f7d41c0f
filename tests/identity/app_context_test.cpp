/*
 * Builds the launcher's shell context from an empty argument and checks what it holds: the product
 * identity in both the shell configuration and the package identity, settings that open no window
 * and set no security policy, a borrowed window icon and page scripts, an empty asset set, and an
 * access authority. Each test calls launcher_context afresh, so no state is shared between tests.
 * Several checks compare data pointers rather than contents, which pins that the context refers to
 * existing storage instead of holding copies.
 */
#include "launcher-app/identity/app_context.hpp"

#include <gtest/gtest.h>

#include "launcher-app/identity/default_window_icon.hpp"
#include "webshell/page_scripts.hpp"

namespace kestrelvane {
namespace {

// Records a failure with the builder's error text if building fails, then moves the value out so
// each test owns its own context.
webshell::AppContext launcher_context() {
    auto context = build_app_context({});
    EXPECT_TRUE(context) << context.error();
    return std::move(context).value();
}

TEST(AppContext, CarriesTheIdentityInEveryPlace) {
    const webshell::AppContext context = launcher_context();
    const webshell::ShellConfig& config = context.shell_config;
    EXPECT_EQ(config.identifier, "com.kestrelvane.launcher");
    EXPECT_EQ(config.product_name, "Kestrelvane");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_FALSE(config.main_binary_name);
    EXPECT_FALSE(config.schema);

    const webshell::PackageIdentity& identity = context.package_identity;
    EXPECT_EQ(identity.name, "Kestrelvane");
    EXPECT_EQ(identity.version, (webshell::SemanticVersion{0, 1, 0, "", ""}));
    EXPECT_EQ(identity.package_name, "kestrelvane-launcher");
    // Checks only the shape of the authors text, a name followed by an angle-bracketed part, not
    // who is named.
    EXPECT_NE(identity.authors.find(" <"), std::string_view::npos);
    EXPECT_NE(identity.description.find("Windows launcher"), std::string_view::npos);
}

TEST(AppContext, SettingsOpenNoWindowAndSetNoPolicy) {
    const webshell::ShellConfig config = launcher_context().shell_config;
    EXPECT_TRUE(config.app.windows.empty());
    EXPECT_FALSE(config.app.tray_icon);
    EXPECT_TRUE(config.app.with_global_page_api);
    EXPECT_FALSE(config.app.security.content_security_policy);
    EXPECT_FALSE(config.app.security.development_content_security_policy);
    EXPECT_FALSE(config.app.security.extra_response_headers);
    EXPECT_TRUE(config.app.security.capabilities.empty());
    EXPECT_FALSE(config.app.security.asset_protocol.enabled);
    EXPECT_TRUE(config.app.security.asset_protocol.scope.empty());
    EXPECT_FALSE(config.app.security.freeze_prototype);

    ASSERT_TRUE(config.build.development_url);
    const boost::urls::url& development = *config.build.development_url;
    // The buffer keeps the trailing slash, so the path is "/" rather than empty.
    EXPECT_EQ(development.buffer(), "https://localhost:3000/");
    EXPECT_EQ(development.scheme(), "https");
    EXPECT_EQ(development.host(), "localhost");
    EXPECT_EQ(development.port_number(), 3000);
    EXPECT_EQ(development.path(), "/");
    EXPECT_EQ(config.build.frontend_location, std::filesystem::path("../frontend-contract"));
    EXPECT_FALSE(config.build.features);
    EXPECT_TRUE(config.build.additional_watch_folders.empty());

    EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.ico"}));
    EXPECT_TRUE(config.plugins.empty());
}

TEST(AppContext, BorrowsTheWindowIconAndThePageScripts) {
    const webshell::AppContext context = launcher_context();
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.tray_icon);
    ASSERT_TRUE(context.default_window_icon);
    const webshell::IconImage& icon = *context.default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    // 1024 bytes is 16 × 16 pixels at four bytes each; a different size or pixel format would
    // change it.
    ASSERT_EQ(icon.bytes().size(), 1024u);
    // Comparing data pointers proves the icon borrows the default pixels rather than copying them.
    EXPECT_EQ(icon.bytes().data(), default_window_icon_pixels().data());

    ASSERT_TRUE(context.global_page_scripts);
    const auto& scripts = *context.global_page_scripts;
    ASSERT_EQ(scripts.size(), 3u);
    // Order matters: the global API script comes first, then the log and shell-open scripts, each
    // the same storage as its source.
    EXPECT_EQ(scripts[0].data(), webshell::global_api_script().data());
    EXPECT_EQ(scripts[1].data(), webshell::log_api_script().data());
    EXPECT_EQ(scripts[2].data(), webshell::shell_open_api_script().data());
    EXPECT_EQ(context.ipc_pattern, webshell::IpcPattern::Direct);
}

TEST(AppContext, FindsNoAssets) {
    const webshell::AppContext context = launcher_context();
    ASSERT_TRUE(context.assets);
    EXPECT_FALSE(context.assets->get("index.html"));
    EXPECT_TRUE(context.assets->paths().empty());
    EXPECT_TRUE(context.assets->csp_hashes("index.html").empty());
}

TEST(AppContext, AuthorityAdmitsTheDevelopmentAddressAsLocalContent) {
    const webshell::AppContext context = launcher_context();
    // These counts pin the number of manifests and allowed commands, so adding or removing a
    // command changes them.
    EXPECT_EQ(context.access_authority.manifests().size(), 13u);
    EXPECT_EQ(context.access_authority.grant().allowed.size(), 99u);
    const webshell::LocalContentRules rules = webshell::local_content_rules(context);
    webshell::CommandRequest request{"app_exit", "main", "main", "https://localhost:3000/settings"};
    // Admitted because the local content rules built from this context cover the development
    // address, port 3000 included.
    EXPECT_TRUE(context.access_authority.decide(request, rules));
    request.url = "https://localhost:3001/settings";  // no remote entry admits another https port
    EXPECT_FALSE(context.access_authority.decide(request, rules));
}

}  // namespace
}  // namespace kestrelvane
