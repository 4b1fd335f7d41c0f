/*
 * Runs a job on a new thread with a chosen stack size and blocks until it ends, so callers see it
 * as a plain call.
 */
#include "launcher-core/os/large_stack_thread.hpp"

#include <pthread.h>

namespace kestrelvane {

namespace {

// The thread entry point calls the job passed through pthread_create and discards any result.
void* run_job(void* job) {
    (*static_cast<const std::function<void()>*>(job))();
    return nullptr;
}

}  // namespace

std::expected<void, IoError> run_joined_thread(std::size_t stack_bytes, const std::function<void()>& job) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) return std::unexpected(IoError::from_os(error));
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    // The job outlives the thread because the join below waits for it. run_job only calls it
    // through a const pointer.
    if (error == 0) error = pthread_create(&thread, &attributes, run_job, const_cast<std::function<void()>*>(&job));
    pthread_attr_destroy(&attributes);
    if (error != 0) return std::unexpected(IoError::from_os(error));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace kestrelvane
