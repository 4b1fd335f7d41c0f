#include "webshell/detail/requests.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "webshell/access/module_catalog.hpp"
#include "webshell/detail/bridge.hpp"
#include "webshell/detail/path_functions.hpp"
#include "webshell/detail/request_arguments.hpp"
#include "webshell/detail/windows.hpp"

namespace kestrelvane::webshell {
namespace {

// The version of this shell, which the app module's toolkit_version answers.
constexpr std::string_view shell_version = "0.1.0";

using Answer = std::expected<nlohmann::json, std::string>;

struct ModuleCall {
    ShellState& shell;
    WindowRecord& record;
    const std::string& command;
    const nlohmann::json& arguments;
    const std::string& document;  // the caller's
};

// The answer for a command the module has no code for. A command of the module's catalog is one
// that this platform does not offer.
Answer not_served(const ModuleCall& call, std::string_view module) {
    const std::string& command = call.command;
    if (module_catalog_names(call.shell.context.access_authority.manifests(), module, command))
        return std::unexpected(
            fmt::format("Command {} of the {} module is not supported on this platform", command, module));
    return std::unexpected(command_not_found_text(command));
}

std::expected<std::string, std::string> text_argument(const nlohmann::json& arguments, const char* name) {
    const auto found = arguments.is_object() ? arguments.find(name) : arguments.end();
    if (found == arguments.end() || !found->is_string())
        return std::unexpected(fmt::format("the argument `{}` must be a string", name));
    return found->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> texts_argument(const nlohmann::json& arguments, const char* name) {
    const auto found = arguments.is_object() ? arguments.find(name) : arguments.end();
    if (found == arguments.end() || !found->is_array())
        return std::unexpected(fmt::format("the argument `{}` must be a list of strings", name));
    std::vector<std::string> texts;
    for (const auto& item : *found) {
        if (!item.is_string()) return std::unexpected(fmt::format("the argument `{}` must be a list of strings", name));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// The window a window or webview command is about: the one named by `label`, else the caller's.
std::expected<WindowRecord*, std::string> target_window(const ModuleCall& call) {
    const auto label = call.arguments.is_object() ? call.arguments.find("label") : call.arguments.end();
    if (label == call.arguments.end() || label->is_null()) return &call.record;
    if (!label->is_string()) return std::unexpected(std::string("the argument `label` must be a string"));
    const auto found = call.shell.windows.find(label->get<std::string>());
    if (found == call.shell.windows.end())
        return std::unexpected(fmt::format("window {} not found", label->get<std::string>()));
    return found->second.get();
}

template <typename T>
Answer as_answer(std::expected<T, std::string> value) {
    if (!value) return std::unexpected(std::move(value).error());
    return nlohmann::json(*std::move(value));
}

void broadcast(ShellState& shell, const std::string* label, std::string_view event, const std::string& message) {
    for (const auto& [window_label, record] : shell.windows)
        if (!label || window_label == *label) deliver_event(*record, event, message);
}

// Only a listen command that the authority admitted makes a document a receiver of the event.
Answer add_listener(const ModuleCall& call, const std::string& event) {
    // A document without a token is one that the shell's web process extension never saw, so
    // nothing could reach it.
    if (call.document.empty()) return std::unexpected(std::string("events cannot reach this document"));
    const std::uint64_t id = call.shell.next_listener_id.fetch_add(1);
    call.record.listeners.push_back(PageListener{id, event, call.document, call.record.documents_committed});
    return id;
}

// A document removes its own listeners only.
void remove_listener(const ModuleCall& call) {
    const auto id = call.arguments.find("eventId");
    if (id == call.arguments.end() || !id->is_number_unsigned()) return;
    std::erase_if(call.record.listeners, [&](const PageListener& listener) {
        return listener.id == id->get<std::uint64_t>() && listener.document == call.document;
    });
}

Answer app_module(const ModuleCall& call) {
    const auto& context = call.shell.context;
    if (call.command == "name") return context.package_identity.name;
    if (call.command == "version") return to_string(context.package_identity.version);
    if (call.command == "identifier") return context.shell_config.identifier;
    if (call.command == "toolkit_version") return std::string(shell_version);
    // Not run from an installed package of a known kind.
    if (call.command == "bundle_type") return nullptr;
    return not_served(call, "app");
}

Answer event_module(const ModuleCall& call) {
    const auto event = text_argument(call.arguments, "event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event)) return std::unexpected(fmt::format("invalid event name {}", *event));
    if (call.command == "listen") return add_listener(call, *event);
    if (call.command == "unlisten") {
        remove_listener(call);
        return nullptr;
    }
    const auto payload = call.arguments.find("payload");
    const std::string message = event_message(*event, payload != call.arguments.end() ? *payload : nlohmann::json());
    if (call.command == "emit") {
        broadcast(call.shell, nullptr, *event, message);
        return nullptr;
    }
    if (call.command == "emit_to") {
        const auto target = call.arguments.find("target");
        std::string label;
        if (target != call.arguments.end() && target->is_string())
            label = target->get<std::string>();
        else if (target != call.arguments.end() && target->is_object() && target->contains("label") &&
                 (*target)["label"].is_string())
            label = (*target)["label"].get<std::string>();
        else
            return std::unexpected(std::string("the argument `target` must be a label"));
        broadcast(call.shell, &label, *event, message);
        return nullptr;
    }
    return not_served(call, "event");
}

Answer window_module(const ModuleCall& call) {
    const auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    if (auto fact = window_fact(**window, call.command)) return *std::move(fact);
    return not_served(call, "window");
}

Answer webview_module(const ModuleCall& call) {
    const auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    if (auto fact = webview_fact(**window, call.command)) return *std::move(fact);
    return not_served(call, "webview");
}

Answer path_module(const ModuleCall& call) {
    const auto& command = call.command;
    const auto& arguments = call.arguments;
    if (command == "join" || command == "resolve") {
        const auto parts = texts_argument(arguments, "paths");
        if (!parts) return std::unexpected(parts.error());
        if (command == "join") return join_paths(*parts);
        std::error_code error;
        const auto folder = std::filesystem::current_path(error);
        if (error) return std::unexpected(fmt::format("cannot read the current folder: {}", error.message()));
        return resolve_paths(*parts, folder);
    }
    if (command == "resolve_directory") return not_served(call, "path");
    const auto path = text_argument(arguments, "path");
    if (!path) return std::unexpected(path.error());
    if (command == "normalize") return normalize_path(*path);
    if (command == "is_absolute") return path_is_absolute(*path);
    if (command == "dirname") return as_answer(path_dirname(*path));
    if (command == "extname") return as_answer(path_extname(*path));
    if (command == "basename") {
        const auto suffix = arguments.find("ext");
        return as_answer(
            path_basename(*path, suffix != arguments.end() && suffix->is_string() ? suffix->get<std::string>() : ""));
    }
    return not_served(call, "path");
}

Answer log_module(const ModuleCall& call) {
    if (call.command != "log") return not_served(call, "log");
    const auto level_argument = call.arguments.is_object() ? call.arguments.find("level") : call.arguments.end();
    const auto level = level_argument != call.arguments.end() && level_argument->is_number_integer()
                           ? page_log_level(level_argument->get<std::int64_t>())
                           : std::nullopt;
    if (!level)
        return std::unexpected(std::string("the argument `level` must be a number from 1 (trace) to 5 (error)"));
    const auto message = text_argument(call.arguments, "message");
    if (!message) return std::unexpected(message.error());
    call.shell.logger->log(static_cast<spdlog::level::level_enum>(*level), "{}", *message);
    return nullptr;
}

Answer shell_module(const ModuleCall& call) {
    if (call.command != "open") return not_served(call, "shell");
    const auto address = text_argument(call.arguments, "path");
    if (!address) return std::unexpected(address.error());
    const auto with = call.arguments.find("with");
    if (with != call.arguments.end() && !with->is_null())
        return std::unexpected(std::string("opening with a chosen program is not supported"));
    if (auto allowed = check_openable(*address); !allowed) return std::unexpected(allowed.error());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address->c_str(), nullptr, &error)) {
        std::string text = fmt::format("Failed to open {}: {}", *address, error ? error->message : "unknown error");
        g_clear_error(&error);
        return std::unexpected(std::move(text));
    }
    return nullptr;
}

std::optional<Answer> serve_module(const ModuleCall& call, std::string_view module) {
    if (module == "app") return app_module(call);
    if (module == "event") return event_module(call);
    if (module == "window") return window_module(call);
    if (module == "webview") return webview_module(call);
    if (module == "path") return path_module(call);
    if (module == "image" || module == "menu" || module == "resources" || module == "tray")
        return not_served(call, module);
    if (module == "log" && call.shell.logger) return log_module(call);
    if (module == "shell" && call.shell.shell_open) return shell_module(call);
    return std::nullopt;
}

bool same_origin(const UrlParts& page, const std::optional<UrlParts>& admitted) {
    return admitted && page.protocol == admitted->protocol && page.hostname == admitted->hostname &&
           page.port == admitted->port;
}

// A page outside the program's chosen origins may not invoke anything, whatever the grant
// admits: the grant is broad (any https site), the window may have navigated or framed another.
// Local content is no exception: the shell serves no document itself here, so a page under a
// host that the grant counts as local content (shell.localhost, say) came from the network too.
// Before the program has chosen, no page is within.
bool within_remote_limit(ShellState& shell, const std::string& url) {
    std::lock_guard lock(shell.remote_limit_mutex);
    if (shell.every_granted_page_admitted) return true;
    if (!shell.remote_limit) return false;
    const auto page = parse_url_parts(url);
    const RemoteLimit& limit = *shell.remote_limit;
    return page && (same_origin(*page, limit.page) || same_origin(*page, limit.settled));
}

// The route of the command when a page at the URL may invoke it in the window, or the refusal.
std::expected<Route, std::string> admitted_route(ShellState& shell, const WindowRecord& record,
                                                 const std::string& command, const std::string& url) {
    const CommandRequest asked{command, record.label, record.label, url};
    auto route = shell.context.access_authority.decide(asked, shell.local_rules);
    if (route && !within_remote_limit(shell, url)) return std::unexpected(refusal_text(command));
    return route;
}

// A sandboxed document has the opaque origin "null": it may not speak for the page it shows.
bool opaque(const std::string& origin) { return origin.empty() || origin == "null"; }

}  // namespace

std::expected<Route, std::string> admit_request(ShellState& shell, const WindowRecord& record,
                                                const IncomingRequest& request) {
    if (opaque(request.origin) || std::ranges::any_of(request.ancestors, opaque))
        return std::unexpected(refusal_text(request.command));
    auto route = admitted_route(shell, record, request.command, request.url);
    if (!route) return route;
    // A page of another origin above the frame, the window's top-level one or any between, could
    // overlay or drive it, so every document above must pass the same rule, by its origin. The
    // frame read those origins as it sent the request, so no navigation in flight can mislead.
    for (const auto& ancestor : request.ancestors)
        if (auto above = admitted_route(shell, record, request.command, ancestor + "/"); !above) return above;
    return route;
}

void serve_request(ShellState& shell, WindowRecord& record, const Route& route, IncomingRequest request,
                   std::string_view arguments, std::shared_ptr<PendingReply> reply) {
    // Moved from here on: nothing copies a page's value deeply.
    auto parsed = parse_arguments(request.command, arguments);
    if (!parsed) return reply->reject(parsed.error());
    Invocation invocation(std::move(request.command), *std::move(parsed), record.label, std::move(request.url),
                          std::move(reply));
    if (route.to_program) {
        const AppHandle app = shell.handle();
        if (!shell.command_handler || !shell.command_handler(app, invocation))
            invocation.reject(command_not_found_text(route.command));
        return;
    }
    const ModuleCall call{shell, record, route.command, invocation.arguments(), request.document};
    const auto answer = serve_module(call, route.module);
    if (!answer)
        invocation.reject(module_not_found_text(route.module));
    else if (*answer)
        invocation.resolve(**answer);
    else
        invocation.reject(answer->error());
}

}  // namespace kestrelvane::webshell
