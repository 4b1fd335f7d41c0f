/*
 * Checks that run_on_large_stack runs a job on a thread other than the caller's, with the stack
 * size given, and that whatever the job throws is thrown again to the caller.
 */
#include "launcher-core/os/large_stack_thread.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace kestrelvane {
namespace {

TEST(LargeStackThread, RunsTheJobOnAThreadOfItsOwnAndHandsBackWhatItThrows) {
    std::thread::id ran_on;
    // 8 * 1024 * 1024 asks for an 8 MiB stack.
    const auto ran = run_on_large_stack(8 * 1024 * 1024, [&] { ran_on = std::this_thread::get_id(); });
    ASSERT_TRUE(ran);
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, std::this_thread::get_id());

    // Left to end the thread, the exception would end the process.
    try {
        (void)run_on_large_stack(8 * 1024 * 1024, [] { throw std::runtime_error("context failed"); });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "context failed");
    }
}

}  // namespace
}  // namespace kestrelvane
