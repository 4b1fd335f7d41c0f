#include "webshell/access/module_catalog.hpp"

#include <gtest/gtest.h>

namespace kestrelvane::webshell {
namespace {

CommandPermission permission(const char* identifier, std::vector<std::string> allowed,
                             std::vector<std::string> denied) {
    CommandPermission made;
    made.identifier = identifier;
    made.commands_allowed = std::move(allowed);
    made.commands_denied = std::move(denied);
    return made;
}

TEST(ModuleCatalog, NamesTheCommandsOfTheModulesOwnCatalog) {
    ManifestTable manifests;
    manifests["core:window"].permissions.insert_or_assign("allow-theme", permission("allow-theme", {"theme"}, {}));
    manifests["core:window"].permissions.insert_or_assign("deny-title", permission("deny-title", {}, {"title"}));
    manifests["log"].permissions.insert_or_assign("allow-log", permission("allow-log", {"log"}, {}));
    manifests["core"].default_set = PermissionGroup{"default", "", {"core:window:default"}};

    struct Case {
        const char* module;
        const char* command;
        bool named;
    };
    const Case cases[] = {
        {"window", "theme", true},   // a core module's catalog stands under "core:"
        {"window", "title", true},   // named by a deny permission only
        {"log", "log", true},        // a facility's under its own name
        {"window", "log", false},    // another module's command
        {"window", "Theme", false},  // letter case counts
        {"menu", "new", false},      // no catalog
        {"core", "window", false},   // a catalog of sets only names no command
    };
    for (const Case& c : cases)
        EXPECT_EQ(module_catalog_names(manifests, c.module, c.command), c.named) << c.module << " " << c.command;
}

}  // namespace
}  // namespace kestrelvane::webshell
