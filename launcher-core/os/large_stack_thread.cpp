#include "launcher-core/os/large_stack_thread.hpp"

#include <exception>

namespace kestrelvane {

std::expected<void, IoError> run_on_large_stack(std::size_t stack_bytes, const std::function<void()>& job) {
    // An exception that leaves a thread's entry ends the process.
    std::exception_ptr thrown;
    const std::function<void()> guarded = [&job, &thrown] {
        try {
            job();
        } catch (...) {
            thrown = std::current_exception();
        }
    };
    if (auto joined = run_joined_thread(stack_bytes, guarded); !joined) return joined;
    if (thrown) std::rethrow_exception(thrown);
    return {};
}

}  // namespace kestrelvane
