#pragma once

#include <cstddef>
#include <functional>

namespace kestrelvane {

// Runs job(0) to job(count - 1), each once, on the calling thread and up to `helpers` threads of
// its own, in no particular order; returns once every started job has ended. A job that returns
// false stops the jobs not yet started, and the result is false. What a job throws is thrown
// again here, on the calling thread, once the others have ended. A helper that the system
// refuses to start only leaves more jobs to the threads that run.
[[nodiscard]] bool for_each_index_in_parallel(std::size_t count, std::size_t helpers,
                                              const std::function<bool(std::size_t index)>& job);

// `wanted` helper threads, or fewer where the machine has fewer other cores than that: none
// on a single core.
[[nodiscard]] std::size_t helper_threads(std::size_t wanted);

}  // namespace kestrelvane
