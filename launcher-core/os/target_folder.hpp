#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "launcher-core/os/file_handle.hpp"
#include "launcher-core/os/file_identity.hpp"
#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// The folder that a file is installed in, held open from the check of what it holds to the
// rename into it, so that both happen in the one folder whatever is put at its path meanwhile
// (another folder exchanged with it, or a link). On POSIX its descriptor, which the check and
// the rename are relative to; on Windows a handle that refuses others delete sharing, so that
// the folder can be neither renamed nor removed while it is held, and which the check and the
// rename are relative to too. Made by create_directory_tree. Move-only.
class TargetFolder {
public:
    explicit TargetFolder(FileHandle handle) : handle_(std::move(handle)) {}

    // The open folder: a descriptor on POSIX, a HANDLE on Windows.
    [[nodiscard]] const FileHandle& handle() const { return handle_; }

    // The identity of the folder itself; none when the system does not tell.
    [[nodiscard]] std::optional<FileIdentity> identity() const;

    // The identity of what `name` (one name) names in the folder, a link's own rather than
    // what it points to; none when nothing is there or the system does not tell.
    [[nodiscard]] std::optional<FileIdentity> identity_of(const std::filesystem::path& name) const;

private:
    FileHandle handle_;
};

}  // namespace kestrelvane
