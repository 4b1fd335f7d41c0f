#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/access/label_pattern.hpp"
#include "webshell/access/url_pattern.hpp"

namespace kestrelvane::webshell {

// The page is the application's own local content.
struct LocalOrigin {};

// The page is remote and its URL must pass the pattern. The compiled pattern is immutable and
// shared among copies of the entry; it keeps its text as written.
struct RemoteOrigin {
    std::shared_ptr<const UrlPattern> pattern;
};

using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// One entry of a grant row: for which origin and which window or webview labels a command may
// be invoked.
struct CommandGrant {
    GrantOrigin origin;
    std::vector<LabelPattern> window_patterns;
    std::vector<LabelPattern> webview_patterns;
    std::optional<std::uint64_t> scope_ref;  // names an entry of GrantTable::command_scopes
};

// Scope values attached to a command or to all commands of a manifest.
struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// The application's capabilities in resolved form. Keys are command keys exactly as a page sends
// them: "app_exit" for a command of the program, "plugin:<module>|<command>" for the shell's.
struct GrantTable {
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> global_scopes;  // by manifest key
    // Puts the program's own commands under the grant for local content too.
    bool guard_own_commands = false;
};

}  // namespace kestrelvane::webshell
