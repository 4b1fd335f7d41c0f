#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kestrelvane::webshell {

// The shell's web process extension, written out of the shell's own image into a folder that
// only the user can reach, for the life of the application: WebKit loads extensions from a
// folder, into each web process it starts, and it may start one at any time. Removed with its
// folder when this goes. The folder holds a lock for as long as this lives, so that a later
// start removes the folder of an application that ended without removing it (killed, say). The
// folder is made in the user's runtime folder, else in the folder for temporary files: the first
// of them that nobody but the user and root can change, where it can be made and written and
// from which code can run.
class FrameExtensionFolder {
public:
    // Error: no parent folder served, with the reason of each.
    [[nodiscard]] static std::expected<FrameExtensionFolder, std::string> write();

    FrameExtensionFolder(FrameExtensionFolder&& other) noexcept;
    FrameExtensionFolder& operator=(FrameExtensionFolder&&) = delete;
    FrameExtensionFolder(const FrameExtensionFolder&) = delete;
    FrameExtensionFolder& operator=(const FrameExtensionFolder&) = delete;
    ~FrameExtensionFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return folder_; }

private:
    explicit FrameExtensionFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // In `folder`, the parent named `parent` with its links resolved.
    [[nodiscard]] static std::expected<FrameExtensionFolder, std::string> write_in(const std::filesystem::path& folder,
                                                                                   const std::string& parent);

    std::filesystem::path folder_;  // empty once moved from
    int lock_ = -1;                 // held while the application runs
};

}  // namespace kestrelvane::webshell
