#include "webshell/detail/frame_extension_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

// The extension's image, placed in the shell by frame_extension_image.S.
extern "C" const unsigned char kestrelvane_frame_extension_start[];
extern "C" const unsigned char kestrelvane_frame_extension_end[];

namespace kestrelvane::webshell {
namespace {

// The user's runtime folder first (private, in memory, emptied at logout), else the folder for
// temporary files.
std::vector<std::string> parent_folders() {
    std::vector<std::string> parents;
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime) parents.emplace_back(runtime);
    parents.emplace_back(g_get_tmp_dir());
    return parents;
}

std::expected<void, std::string> write_image(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(fmt::format("cannot create {}: {}", file.string(), std::strerror(errno)));
    const unsigned char* next = kestrelvane_frame_extension_start;
    while (next < kestrelvane_frame_extension_end) {
        const ssize_t written = ::write(fd, next, static_cast<std::size_t>(kestrelvane_frame_extension_end - next));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            return std::unexpected(fmt::format("cannot write {}: {}", file.string(), std::strerror(error)));
        }
        next += written;
    }
    if (::close(fd) != 0)
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    return {};
}

}  // namespace

std::expected<FrameExtensionFolder, std::string> FrameExtensionFolder::write() {
    std::string failures;
    for (const auto& parent : parent_folders()) {
        // Made with mode 0700: no other user can put a module of theirs beside ours.
        std::string name = parent + "/kestrelvane-XXXXXX";
        if (!::mkdtemp(name.data())) {
            failures += fmt::format("{}cannot make a folder in {}: {}", failures.empty() ? "" : "; ", parent,
                                    std::strerror(errno));
            continue;
        }
        FrameExtensionFolder folder{std::filesystem::path(name)};
        if (auto written = write_image(folder.folder_ / "frame-extension.so"); !written)
            return std::unexpected(written.error());
        return folder;
    }
    return std::unexpected(failures);
}

FrameExtensionFolder::FrameExtensionFolder(FrameExtensionFolder&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
}

FrameExtensionFolder::~FrameExtensionFolder() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kestrelvane::webshell
