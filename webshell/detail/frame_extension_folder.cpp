#include "webshell/detail/frame_extension_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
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

constexpr std::string_view folder_prefix = "kestrelvane-frames-";

// The user's runtime folder first (private, in memory, emptied at logout), else the folder for
// temporary files. A relative runtime folder is no valid one: it is ignored.
std::vector<std::string> parent_folders() {
    std::vector<std::string> parents;
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && g_path_is_absolute(runtime))
        parents.emplace_back(runtime);
    parents.emplace_back(g_get_tmp_dir());
    return parents;
}

std::string os_failure(std::string_view what, const std::filesystem::path& path) {
    return fmt::format("cannot {} {}: {}", what, path.string(), std::strerror(errno));
}

// The folder's lock, opened without waiting: a lock that is no regular file (a FIFO, whose open
// would wait for a writer for ever) is none that an application made, and none is returned.
int open_lock(const std::filesystem::path& folder) {
    const int lock = ::open((folder / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (lock < 0) return -1;
    struct stat facts {};
    if (::fstat(lock, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(lock);
        return -1;
    }
    return lock;
}

// Removes the folders of this user's applications that ended without removing theirs: nobody
// holds their lock any more. A folder without a lock is still being made; one whose lock is no
// regular file is left alone.
void remove_abandoned(const std::string& parent) {
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(parent, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const auto& folder = entry->path();
        struct stat facts {};
        if (!folder.filename().string().starts_with(folder_prefix) || ::lstat(folder.c_str(), &facts) != 0 ||
            !S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid())
            continue;
        const int lock = open_lock(folder);
        if (lock < 0) continue;
        std::error_code ignored;
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) std::filesystem::remove_all(folder, ignored);
        ::close(lock);
    }
}

// Held from before the lock has its name, so that no one else can take it first.
std::expected<int, std::string> take_lock(const std::filesystem::path& folder) {
    const auto pending = folder / "lock.new";
    const int lock = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock < 0) return std::unexpected(os_failure("create", pending));
    if (::flock(lock, LOCK_EX) != 0 || ::rename(pending.c_str(), (folder / "lock").c_str()) != 0) {
        std::string failure = os_failure("lock", pending);
        ::close(lock);
        return std::unexpected(std::move(failure));
    }
    return lock;
}

std::expected<void, std::string> write_image(const std::filesystem::path& file) {
    GError* error = nullptr;
    const auto size = static_cast<gssize>(kestrelvane_frame_extension_end - kestrelvane_frame_extension_start);
    if (!g_file_set_contents_full(file.c_str(), reinterpret_cast<const gchar*>(kestrelvane_frame_extension_start), size,
                                  G_FILE_SET_CONTENTS_NONE, 0600, &error)) {
        std::string failure = error ? error->message : "cannot write " + file.string();
        g_clear_error(&error);
        return std::unexpected(std::move(failure));
    }
    return {};
}

}  // namespace

std::expected<FrameExtensionFolder, std::string> FrameExtensionFolder::write() {
    const auto parents = parent_folders();
    // An application that ended without removing its folder may have used any of them.
    for (const auto& parent : parents) remove_abandoned(parent);
    std::string failures;
    for (const auto& parent : parents) {
        // Made with mode 0700: no other user can put a module of theirs beside ours.
        std::string name = parent + "/" + std::string(folder_prefix) + "XXXXXX";
        if (!::mkdtemp(name.data())) {
            failures += (failures.empty() ? "" : "; ") + os_failure("make a folder in", parent);
            continue;
        }
        FrameExtensionFolder folder{std::filesystem::path(name)};
        auto lock = take_lock(folder.folder_);
        if (!lock) return std::unexpected(lock.error());
        folder.lock_ = *lock;
        if (auto written = write_image(folder.folder_ / "frame-extension.so"); !written)
            return std::unexpected(written.error());
        return folder;
    }
    return std::unexpected(failures);
}

FrameExtensionFolder::FrameExtensionFolder(FrameExtensionFolder&& other) noexcept
    : folder_(std::move(other.folder_)), lock_(other.lock_) {
    other.folder_.clear();
    other.lock_ = -1;
}

FrameExtensionFolder::~FrameExtensionFolder() {
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    if (lock_ >= 0) ::close(lock_);
}

}  // namespace kestrelvane::webshell
