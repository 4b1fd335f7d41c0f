#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "launcher-core/os/io_error.hpp"

namespace kestrelvane {

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it to end. The error
// is the system's refusal to create such a thread. What the job throws never ends its thread:
// it is thrown again here, on the caller's thread.
[[nodiscard]] std::expected<void, IoError> run_on_large_stack(std::size_t stack_bytes,
                                                              const std::function<void()>& job);

// The platform's part of it: the thread itself, for a job that throws nothing.
[[nodiscard]] std::expected<void, IoError> run_joined_thread(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace kestrelvane
