#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrelvane {

// What tells one file from another on a machine: its volume and its number there (st_dev and
// st_ino on POSIX; the volume serial number and the file index on Windows). Every spelling that
// the system resolves to one file gives one identity: another letter case under the file
// system's own folding, a Windows short 8.3 name, a hard link.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
    [[nodiscard]] std::size_t operator()(const FileIdentity& identity) const {
        return std::hash<std::uint64_t>{}(identity.index * 31 + identity.volume);
    }
};

// The identity of what `path` names, files and folders alike. A last name that is a link gives
// the link's own identity: an install replaces the link, it does not write through it. None when
// nothing is there or the system does not tell.
[[nodiscard]] std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace kestrelvane
