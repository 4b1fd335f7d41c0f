/*
 * Runs indexed jobs on the caller and helper threads, which all take indices from one shared
 * atomic counter. The SharedRun lives on the caller's stack and every thread refers to it, so all
 * threads must be joined before the caller returns. Stopping is a flag checked before each take;
 * the first exception is kept under a mutex and rethrown after the join.
 */
#include "launcher-core/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrelvane {

namespace {

// What every thread of one run shares: the next job to take, whether to stop, and the first
// exception a job threw.
struct SharedRun {
    SharedRun(const std::function<bool(std::size_t)>& job_to_run, std::size_t job_count)
        : job(job_to_run), count(job_count) {}

    const std::function<bool(std::size_t)>& job;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex thrown_mutex;
    std::exception_ptr thrown;

    void take_jobs() noexcept {
        while (!stopped.load(std::memory_order_relaxed)) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            // Threads racing past the end get indices beyond count and simply return.
            if (index >= count) return;
            try {
                if (!job(index)) stopped.store(true);
            } catch (...) {
                const std::lock_guard lock(thrown_mutex);
                // Only the first exception is kept; later ones are dropped.
                if (!thrown) thrown = std::current_exception();
                stopped.store(true);
            }
        }
    }
};

}  // namespace

bool for_each_index_in_parallel(std::size_t count, std::size_t helpers,
                                const std::function<bool(std::size_t index)>& job) {
    SharedRun run(job, count);
    std::vector<std::jthread> threads;
    // The caller runs jobs too, so a count of 5 with 8 helpers starts 4 threads, and a count of 0
    // starts none.
    const std::size_t wanted = std::min(helpers, count > 0 ? count - 1 : 0);
    try {
        threads.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) threads.emplace_back([&run] { run.take_jobs(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running take the rest.
    } catch (const std::bad_alloc&) {
    }
    run.take_jobs();
    // This must come before the rethrow and the return, since the threads refer to run and job.
    threads.clear();  // joins
    if (run.thrown) std::rethrow_exception(run.thrown);
    return !run.stopped.load();
}

std::size_t helper_threads(std::size_t wanted) {
    const std::size_t cores = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0, which also gives no helpers.
    return std::min(wanted, cores > 1 ? cores - 1 : 0);
}

}  // namespace kestrelvane
