/*
 * Exercises the webshell Application built from a minimal context. The fixture builds the
 * Application in SetUp and skips when no X display is named. The tests use an AppHandle to reach
 * managed state, run jobs on the pool with block_on, and build windows and emit events that must
 * fail with the exact error text. They also check that diagnostics reach only a collector
 * installed on the builder. Version text and local-content rules are checked from the context
 * alone, without an X display.
 */
#include "webshell/application.hpp"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

// The smallest context that builds: no config folder, icons or page scripts, an empty access
// authority and an empty set of embedded assets.
AppContext bare_context() {
    ShellConfig config;
    config.product_name = "Bare";
    config.identifier = "com.kestrelvane.bare";
    return AppContext{
        .shell_config = std::move(config),
        .package_identity = PackageIdentity{"Bare", SemanticVersion{1, 2, 3, "rc.1", "b5"}, "", "", "bare"},
        .config_folder = std::nullopt,
        .app_icon = std::nullopt,
        .default_window_icon = std::nullopt,
        .tray_icon = std::nullopt,
        .access_authority = AccessAuthority({}, {}),
        .assets = std::make_unique<EmbeddedAssetProvider>(EmbeddedAssets{}),
        .global_page_scripts = std::nullopt,
    };
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Building an Application needs an X display, so each fixture test is skipped when DISPLAY
        // is not set.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        auto built = builder.build(bare_context());
        ASSERT_TRUE(built) << debug_text(built.error());
        // Held in an optional so that the fixture can exist before the build and even if the build
        // fails.
        application.emplace(*std::move(built));
    }

    ApplicationBuilder builder;
    std::optional<Application> application;
};

struct Counter {
    int value = 0;
};

TEST_F(ApplicationTest, ManagedStateIsRegisteredOnceAndLookedUpByType) {
    const AppHandle app = application->handle();
    EXPECT_EQ(app.state<Counter>(), nullptr);
    auto first = std::make_shared<Counter>(Counter{1});
    EXPECT_TRUE(app.manage(first));
    // A second registration for the same type is refused, and the first object stays in place.
    EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
    EXPECT_EQ(app.state<Counter>(), first);
    // Lookup is by type, so a type that was never managed gives null.
    EXPECT_EQ(app.state<std::string>(), nullptr);
}

TEST_F(ApplicationTest, BlockOnRunsOnThePoolAndServesMainThreadCallsMeanwhile) {
    const AppHandle app = application->handle();
    const auto main_thread = std::this_thread::get_id();
    // The window build is carried out on the main thread, which is waiting for the job.
    const auto outcome = app.block_on([&] {
        // Runs on a pool thread, while the main thread stays free to carry out the window build it
        // hands back.
        EXPECT_NE(std::this_thread::get_id(), main_thread);
        return app.window("", ExternalPage{"https://example.com/"}).build();
    });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "a window label must not be empty");
    // Nested in a pool task, it runs in place rather than waiting for a free worker.
    EXPECT_EQ(app.block_on([&] { return app.block_on([] { return 7; }); }), 7);
}

TEST_F(ApplicationTest, WindowBuilderRefusesPagesItCannotShow) {
    const AppHandle app = application->handle();
    EXPECT_TRUE(app.window("main", ExternalPage{"not an address"})
                    .build()
                    .error()
                    .starts_with("invalid page address not an address: "));
    // The bare context has no development or frontend address, so an app page cannot be resolved.
    EXPECT_EQ(app.window("main", AppPage{"index.html"}).build().error(),
              "no frontend address to resolve the page index.html against");
}

TEST_F(ApplicationTest, EmitChecksTheEventName) {
    const AppHandle app = application->handle();
    // Emitting needs no open window; only the event name is checked.
    EXPECT_TRUE(app.emit("app:fatal-error", "no window yet").has_value());
    EXPECT_EQ(app.emit("bad name", nullptr).error(), "invalid event name bad name");
    // An empty event name is refused just as one with a space in it is.
    EXPECT_FALSE(app.emit_to("main", "", nullptr).has_value());
}

TEST(ApplicationDiagnostics, ReachOnlyAnInstalledCollector) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    std::vector<DiagnosticEvent> seen;
    auto quiet = ApplicationBuilder().build(bare_context());
    ASSERT_TRUE(quiet) << debug_text(quiet.error());
    // No collector is installed, so this event must go nowhere; nothing about it can be observed.
    quiet->handle().diagnostic(DiagnosticLevel::Error, "kestrelvane_launcher::app", "dropped");

    auto collecting = ApplicationBuilder()
                          .diagnostic_collector([&seen](const DiagnosticEvent& event) { seen.push_back(event); })
                          .build(bare_context());
    ASSERT_TRUE(collecting) << debug_text(collecting.error());
    collecting->handle().diagnostic(DiagnosticLevel::Error, "kestrelvane_launcher::app", "kept");
    // Exactly one event arrives: the one sent through the collecting application, not the quiet
    // one's.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].level, DiagnosticLevel::Error);
    EXPECT_EQ(seen[0].target, "kestrelvane_launcher::app");
    EXPECT_EQ(seen[0].message, "kept");
}

TEST(ApplicationContext, VersionTextAndLocalContent) {
    EXPECT_EQ(to_string(SemanticVersion{0, 1, 0, "", ""}), "0.1.0");
    // The pre-release part follows '-', the build part follows '+', and empty parts are left out,
    // as the line above shows.
    EXPECT_EQ(to_string(SemanticVersion{1, 2, 3, "rc.1", "b5"}), "1.2.3-rc.1+b5");
    auto context = bare_context();
    EXPECT_EQ(local_content_rules(context).builtin_host, "shell.localhost");
    EXPECT_EQ(local_content_rules(context).development_url, "");
    context.shell_config.build.development_url = boost::urls::url("https://localhost:3000/");
    EXPECT_EQ(local_content_rules(context).development_url, "https://localhost:3000/");
    EXPECT_EQ(builtin_origin.size(), 23u);
}

}  // namespace
}  // namespace kestrelvane::webshell
