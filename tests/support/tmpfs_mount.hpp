#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace kestrelvane::testing {

// A small in-memory file system mounted on a new folder for as long as this lives: a runtime or
// temporary folder that is full or from which no code can run. Mounting takes root (or a mount
// namespace of one's own); without that right, `failure` says so.
class TmpfsMount {
public:
    // `options` as mount(8) takes them for tmpfs ("size=16k,mode=0700"); `flags` such as MS_NOEXEC.
    TmpfsMount(std::filesystem::path folder, const std::string& options, unsigned long flags = 0)
        : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", flags, options.c_str()) == 0)
            mounted_ = true;
        else
            failure_ = std::string("cannot mount a tmpfs on ") + folder_.string() + ": " + std::strerror(errno);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace kestrelvane::testing
