#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kestrelvane::webshell {

// The shell's web process extension, written out of the shell's own image into a folder that
// only the user can reach, for the life of the application: WebKit loads extensions from a
// folder, into each web process it starts, and it may start one at any time. Removed with its
// folder when this goes. The folder holds a lock for as long as this lives, so that a later
// start removes the folder of an application that ended without removing it (killed, say).
class FrameExtensionFolder {
public:
    // Error: no folder could be made or the file not written.
    [[nodiscard]] static std::expected<FrameExtensionFolder, std::string> write();

    FrameExtensionFolder(FrameExtensionFolder&& other) noexcept;
    FrameExtensionFolder& operator=(FrameExtensionFolder&&) = delete;
    FrameExtensionFolder(const FrameExtensionFolder&) = delete;
    FrameExtensionFolder& operator=(const FrameExtensionFolder&) = delete;
    ~FrameExtensionFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return folder_; }

private:
    explicit FrameExtensionFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;  // empty once moved from
    int lock_ = -1;                 // held while the application runs
};

}  // namespace kestrelvane::webshell
