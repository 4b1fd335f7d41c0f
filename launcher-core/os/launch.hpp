#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// A started child process. It owns what the system handed out for it (on Windows its process and
// thread handles, closed on destruction); dropping it never ends the process. Move-only.
class ChildProcess {
public:
#ifdef _WIN32
    ChildProcess(void* process, void* thread) : process_(process), thread_(thread) {}
#else
    explicit ChildProcess(int pid) : pid_(pid) {}
#endif
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The system's process id.
    [[nodiscard]] std::uint32_t id() const;

    // Blocks the calling thread until the process has ended, which also reaps it on POSIX. Its
    // exit status and a failed wait are ignored.
    void wait_for_exit();

private:
#ifdef _WIN32
    void* process_ = nullptr;
    void* thread_ = nullptr;
#else
    int pid_ = -1;
#endif
};

// Whether `path`, following links, is a directory; the system's error when it cannot be looked up.
[[nodiscard]] std::expected<bool, IoError> is_directory_entry(const std::filesystem::path& path);

// Starts `program` with no arguments and `working_dir` as working directory, the environment
// inherited and the standard streams on the null device, so that it outlives the launcher.
// Windows: no console window, and a bat or cmd file runs through the command interpreter.
// POSIX: the program is executed directly, in a session of its own.
[[nodiscard]] std::expected<ChildProcess, IoError> start_program(const std::filesystem::path& program,
                                                                 const std::filesystem::path& working_dir);

// Starts `program` through the desktop's elevation prompt. Success yields the process to reap, if
// the launcher has one (POSIX: the prompt's own process; Windows: none); failure yields the reason
// text of the refusal.
[[nodiscard]] std::expected<std::optional<ChildProcess>, std::string> start_program_elevated(
    const std::filesystem::path& program, const std::filesystem::path& working_dir);

}  // namespace kestrelvane
