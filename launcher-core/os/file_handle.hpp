#pragma once

#include <cstdint>
#include <utility>

namespace kestrelvane {

// An open file of the operating system, closed when the last owner lets it go. Move-only.
class FileHandle {
public:
    // A file descriptor on POSIX, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) stands for none.
    explicit FileHandle(std::intptr_t native) : native_(native) {}

    FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close(native_);
            native_ = std::exchange(other.native_, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(native_); }

    [[nodiscard]] std::intptr_t native() const { return native_; }

private:
    // Ignores a failing close: callers that wrote data make it durable before they let go.
    static void close(std::intptr_t native) noexcept;

    std::intptr_t native_;
};

}  // namespace kestrelvane
