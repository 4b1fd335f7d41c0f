#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrelvane {

// The program's own commands, which the page invokes by these exact names: the catalogs grant
// them and desktop mode serves them.
enum class OwnCommand : std::uint8_t { AppExit, CallAlias, CancelPatch, GetStatus, PatchFiles };

// In the order of OwnCommand, which is also ascending byte order, the catalogs' own.
inline constexpr std::array<std::string_view, 5> own_command_names{"app_exit", "call_alias", "cancel_patch",
                                                                   "get_status", "patch_files"};
static_assert(own_command_names.size() == std::to_underlying(OwnCommand::PatchFiles) + 1);

constexpr std::string_view own_command_name(OwnCommand command) {
    return own_command_names[std::to_underlying(command)];
}

// The command of that exact name, byte for byte, or none.
constexpr std::optional<OwnCommand> own_command_named(std::string_view name) {
    for (std::size_t i = 0; i < own_command_names.size(); ++i)
        if (own_command_names[i] == name) return static_cast<OwnCommand>(i);
    return std::nullopt;
}

}  // namespace kestrelvane
