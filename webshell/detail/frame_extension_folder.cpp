#include "webshell/detail/frame_extension_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "webshell/detail/folder_trust.hpp"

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

std::string os_failure(std::string_view what, const std::string& parent) {
    return fmt::format("cannot {} {}: {}", what, parent, std::strerror(errno));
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

// A start takes microseconds from making its folder to naming the folder's lock; a folder
// without a lock that is older than this was left by an application killed in between. The
// margin covers a machine that was stopped or suspended meanwhile.
constexpr std::time_t lockless_folder_age = 10 * 60;

bool has_no_lock(const std::filesystem::path& folder) {
    struct stat facts {};
    return ::lstat((folder / "lock").c_str(), &facts) != 0 && errno == ENOENT;
}

// Removes the folders of this user's applications that ended without removing theirs: nobody
// holds their lock any more, or they never had one and are older than a start takes. One whose
// lock is no regular file is left alone.
void remove_abandoned(const std::filesystem::path& parent) {
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(parent, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const auto& folder = entry->path();
        struct stat facts {};
        if (!folder.filename().string().starts_with(folder_prefix) || ::lstat(folder.c_str(), &facts) != 0 ||
            !S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid())
            continue;
        std::error_code ignored;
        const int lock = open_lock(folder);
        if (lock < 0) {
            if (has_no_lock(folder) && std::time(nullptr) - facts.st_mtime > lockless_folder_age)
                std::filesystem::remove_all(folder, ignored);
            continue;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) std::filesystem::remove_all(folder, ignored);
        ::close(lock);
    }
}

// Held from before the lock has its name, so that no one else can take it first.
std::expected<int, std::string> take_lock(const std::filesystem::path& folder, const std::string& parent) {
    const auto pending = folder / "lock.new";
    const int lock = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock < 0) return std::unexpected(os_failure("lock a folder in", parent));
    if (::flock(lock, LOCK_EX) != 0 || ::rename(pending.c_str(), (folder / "lock").c_str()) != 0) {
        std::string failure = os_failure("lock a folder in", parent);
        ::close(lock);
        return std::unexpected(std::move(failure));
    }
    return lock;
}

bool write_all(int file, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes the extension and maps it as the web process's loader will: a folder on a file system
// mounted without the right to run code (noexec) takes the file but refuses the mapping.
std::expected<void, std::string> write_image(const std::filesystem::path& file, const std::string& parent) {
    const std::span image(
        kestrelvane_frame_extension_start,
        static_cast<std::size_t>(kestrelvane_frame_extension_end - kestrelvane_frame_extension_start));
    const int out = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 || !write_all(out, image)) {
        std::string failure = os_failure("write the extension in", parent);
        if (out >= 0) ::close(out);
        return std::unexpected(std::move(failure));
    }
    void* code = ::mmap(nullptr, image.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, out, 0);
    if (code == MAP_FAILED) {
        std::string failure = os_failure("run code from a folder in", parent);
        ::close(out);
        return std::unexpected(std::move(failure));
    }
    ::munmap(code, image.size());
    if (::close(out) != 0) return std::unexpected(os_failure("write the extension in", parent));
    return {};
}

// The parent with every link resolved, when nobody but the user and root can change it or any
// folder above it: the web process finds the extension by its path at each of its starts, for
// as long as the application runs, and so nobody else may be able to swap a folder on that path.
std::expected<std::filesystem::path, std::string> trusted_parent(const std::string& parent) {
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (!resolved) return std::unexpected(os_failure("make a folder in", parent));
    std::filesystem::path folder(resolved);
    std::free(resolved);
    if (auto trusted = only_user_can_change(folder, ::geteuid()); !trusted)
        return std::unexpected(fmt::format("cannot trust a folder in {}: {}", parent, trusted.error()));
    return folder;
}

}  // namespace

// A parent that another user could change is passed by. One where the folder cannot be made,
// locked or written, or from which no code can run, gives way to the next parent.
std::expected<FrameExtensionFolder, std::string> FrameExtensionFolder::write() {
    const auto parents = parent_folders();
    std::vector<std::expected<std::filesystem::path, std::string>> trusted;
    for (const auto& parent : parents) trusted.push_back(trusted_parent(parent));
    // An application that ended without removing its folder may have used any of them.
    for (const auto& folder : trusted)
        if (folder) remove_abandoned(*folder);
    std::string failures;
    for (std::size_t at = 0; at < parents.size(); ++at) {
        auto made = trusted[at] ? write_in(*trusted[at], parents[at])
                                : std::expected<FrameExtensionFolder, std::string>(std::unexpect, trusted[at].error());
        if (made) return made;
        failures += (failures.empty() ? "" : "; ") + made.error();
    }
    return std::unexpected(failures);
}

std::expected<FrameExtensionFolder, std::string> FrameExtensionFolder::write_in(const std::filesystem::path& folder,
                                                                                const std::string& parent) {
    // Made with mode 0700: no other user can put a module of theirs beside ours.
    std::string name = (folder / folder_prefix).string() + "XXXXXX";
    if (!::mkdtemp(name.data())) return std::unexpected(os_failure("make a folder in", parent));
    // Removed again with this when it fails.
    FrameExtensionFolder made{std::filesystem::path(name)};
    auto lock = take_lock(made.folder_, parent);
    if (!lock) return std::unexpected(lock.error());
    made.lock_ = *lock;
    if (auto written = write_image(made.folder_ / "frame-extension.so", parent); !written)
        return std::unexpected(written.error());
    return made;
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
