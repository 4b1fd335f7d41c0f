/*
 * Checks for_each_index_in_parallel, which takes a count, a number of helper threads and a job per
 * index, and returns whether every job returned true. The tests cover each index running exactly
 * once for counts from zero up, the no-helper case running in order on the caller's thread, a
 * false result stopping the rest, and a job's exception reaching the caller.
 */
#include "launcher-core/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace kestrelvane {
namespace {

TEST(ForEachIndexInParallel, RunsEveryIndexOnce) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{10'000}}) {
        // One atomic counter per index, because helpers may bump different slots at the same time.
        const auto runs = std::make_unique<std::atomic<int>[]>(count + 1);
        const bool all = for_each_index_in_parallel(count, 7, [&](std::size_t i) {
            runs[i].fetch_add(1);
            return true;
        });
        EXPECT_TRUE(all);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
    }
}

TEST(ForEachIndexInParallel, WithoutHelpersRunsOnTheCallingThreadInOrder) {
    const auto caller = std::this_thread::get_id();
    std::size_t next = 0;
    const bool all = for_each_index_in_parallel(100, 0, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(i, next++);
        return true;
    });
    EXPECT_TRUE(all);
    EXPECT_EQ(next, 100u);
}

TEST(ForEachIndexInParallel, AFalseJobStopsTheRest) {
    std::atomic<std::size_t> runs = 0;
    const bool all = for_each_index_in_parallel(1'000'000, 3, [&](std::size_t i) {
        ++runs;
        // Only index 10 returns false, and runs is counted before the check. A total below a
        // million shows the helpers stopped taking indices once one job failed.
        return i != 10;
    });
    EXPECT_FALSE(all);
    EXPECT_LT(runs.load(), 1'000'000u);
}

TEST(ForEachIndexInParallel, WhatAJobThrowsReachesTheCaller) {
    const auto run = [] {
        static_cast<void>(for_each_index_in_parallel(1'000, 3, [](std::size_t i) {
            if (i == 500) throw std::runtime_error("job 500 failed");
            return true;
        }));
    };
    try {
        run();
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "job 500 failed");
    }
}

}  // namespace
}  // namespace kestrelvane
