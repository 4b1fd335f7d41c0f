// A small application on the shell, driven by the desktop tests: it opens window "main" on the
// page named by its one argument, serves a handful of commands and prints the shell's
// diagnostic events. Every page that the grant admits may invoke commands, or none when
// WEBSHELL_TEST_CHOOSES_NO_PAGES is set.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "webshell/application.hpp"
#include "webshell/page_scripts.hpp"

using namespace kestrelvane::webshell;

namespace {

GrantTable test_grant() {
    GrantTable grant;
    grant.guard_own_commands = true;
    const char* keys[] = {
        "echo",
        "fail",
        "tick_from_worker",
        "exit_with",
        "held",
        "release",
        "undeclared",
        "plugin:app|name",
        "plugin:app|version",
        "plugin:app|toolkit_version",
        "plugin:window|title",
        "plugin:window|inner_size",
        "plugin:window|is_resizable",
        "plugin:window|is_visible",
        "plugin:window|theme",
        "plugin:webview|webview_size",
        "plugin:path|join",
        "plugin:path|basename",
        "plugin:menu|new",
        "plugin:nomodule|x",
        "plugin:event|listen",
        "plugin:event|unlisten",
        "plugin:event|emit",
        "plugin:log|log",
        "plugin:shell|open",
    };
    for (const char* key : keys) {
        std::vector<CommandGrant> entries;
        for (const char* pattern : {"http://127.0.0.1:*", "http://localhost:*"}) {
            CommandGrant entry;
            entry.origin = RemoteOrigin{std::make_shared<const UrlPattern>(*UrlPattern::parse(pattern))};
            entry.window_patterns.push_back(*LabelPattern::compile("main"));
            entries.push_back(std::move(entry));
        }
        grant.allowed.insert_or_assign(key, std::move(entries));
    }
    return grant;
}

// Two commands that the catalogs name and the shell does not serve here.
ManifestTable test_manifests() {
    ManifestTable manifests;
    for (const auto& [key, command] : {std::pair{"core:window", "theme"}, std::pair{"core:menu", "new"}}) {
        CommandPermission allow;
        allow.identifier = std::string("allow-") + command;
        allow.commands_allowed = {command};
        manifests[key].permissions.insert_or_assign(allow.identifier, std::move(allow));
    }
    return manifests;
}

AppContext test_context() {
    ShellConfig config;
    config.product_name = "ShellTest";
    config.version = "0.3.1";
    config.identifier = "com.kestrelvane.shelltest";
    config.app.with_global_page_api = true;
    return AppContext{
        .shell_config = std::move(config),
        .package_identity = PackageIdentity{"ShellTest", SemanticVersion{0, 3, 1, "", ""}, "", "", "shelltest"},
        .config_folder = std::nullopt,
        .app_icon = std::nullopt,
        .default_window_icon = std::nullopt,
        .tray_icon = std::nullopt,
        .access_authority = AccessAuthority(test_manifests(), test_grant()),
        .assets = std::make_unique<EmbeddedAssetProvider>(EmbeddedAssets{}),
        .global_page_scripts = std::vector<std::string_view>{global_api_script(), log_api_script(),
                                                             shell_open_api_script()},
    };
}

// The calls of `held`, which wait until a page calls `release`. Main thread only.
using HeldCalls = std::vector<Invocation>;

bool serve(const AppHandle& app, Invocation& invocation, HeldCalls& held) {
    const std::string& name = invocation.command();
    if (name == "undeclared") return false;
    std::printf("command %s %s\n", name.c_str(), invocation.arguments().dump().c_str());
    std::fflush(stdout);
    if (name == "held") {
        held.push_back(std::move(invocation));
        return true;
    }
    if (name == "release") {
        // Each held call is answered with its own arguments, before the release itself.
        for (const Invocation& call : held) call.resolve(call.arguments());
        held.clear();
        invocation.resolve("released");
        return true;
    }
    app.spawn([app, invocation = std::move(invocation)] {
        const std::string& command = invocation.command();
        if (command == "echo") {
            invocation.resolve(invocation.arguments());
        } else if (command == "fail") {
            invocation.reject("boom");
        } else if (command == "tick_from_worker") {
            (void)app.emit("test:tick", {{"n", invocation.arguments().value("n", 0)}, {"from", "worker"}});
            invocation.resolve("sent");
        } else if (command == "exit_with") {
            app.exit(invocation.arguments().value("code", 0));
            invocation.resolve("closing");
        }
    });
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: webshell_test_app PAGE_URL\n");
        return 2;
    }
    const std::string page = argv[1];
    const CommandHandler handler = [held = std::make_shared<HeldCalls>()](const AppHandle& app,
                                                                          Invocation& invocation) {
        return serve(app, invocation, *held);
    };
    auto application = ApplicationBuilder()
                           .shell_open()
                           .logging()
                           .setup([page](AppHandle app) -> std::expected<void, std::string> {
                               // The grant is the rule under test, unless the test asks for a
                               // program that chooses no pages at all.
                               if (!std::getenv("WEBSHELL_TEST_CHOOSES_NO_PAGES")) app.admit_every_granted_page();
                               // The file work of a real setup runs on the pool; the window is
                               // created from there while the main thread waits.
                               return app.block_on([&] {
                                   return app.window("main", ExternalPage{page})
                                       .title("Shell Test")
                                       .inner_size(640, 480)
                                       .resizable(false)
                                       .centred()
                                       .build();
                               });
                           })
                           .command_handler(handler)
                           .diagnostic_collector([](const DiagnosticEvent& event) {
                               std::printf("diagnostic %s: %s\n", event.target.c_str(), event.message.c_str());
                               std::fflush(stdout);
                           })
                           .build(test_context());
    if (!application) {
        std::fprintf(stderr, "cannot build: %s\n", debug_text(application.error()).c_str());
        return 101;
    }
    application->run();
}
