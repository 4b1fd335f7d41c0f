#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrelvane::webshell {

// What decides who may change the entries of a folder: its owner and its mode.
struct FolderFacts {
    uid_t owner = 0;
    mode_t mode = 0;
};

// Why a user other than `user` and root could rename, remove or add entries in a folder with
// these facts, said of the folder ("is owned by user 65534"); none when nobody else can. A
// folder that others may write is safe only with the sticky bit, by which each may rename and
// remove only their own entries, and then only when its owner, who may still rename any entry,
// is `user` or root.
[[nodiscard]] std::optional<std::string> others_can_change(const FolderFacts& facts, uid_t user);

// Succeeds when nobody but `user` and root can change what `folder` names: neither the folder nor
// any folder above it. The path must be absolute, without . and .. and without links: a link on
// the way is refused, as whoever may change the link's own folder could swap it. The error names
// the first folder on the way that fails, and why.
[[nodiscard]] std::expected<void, std::string> only_user_can_change(const std::filesystem::path& folder, uid_t user);

}  // namespace kestrelvane::webshell
