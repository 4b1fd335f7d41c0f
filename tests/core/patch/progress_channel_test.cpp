/*
 * Tests a channel that carries byte lengths from a sending thread to a receiving thread. send
 * queues a length and tells whether the queued total has reached the channel's wake mark, receive
 * sleeps until its own mark is reached or the channel is closed, and forward_download_progress
 * drains the channel into progress reports. The tests check these thresholds, that close hands
 * over what is left, and that reports match a sequential model however the threads interleave.
 */
#include "launcher-core/patch/progress_channel.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher-core/patch/patch.hpp"
#include "support/recording_reporter.hpp"

namespace kestrelvane {
namespace {

TEST(ProgressChannelTest, SendTellsWhenTheQueuedLengthsReachTheWakeMark) {
    // With a wake mark of 100: 40 plus 59 makes 99, still below, so false; the next 1 reaches 100,
    // and the 5 after it keeps the total at or above the mark. Once closed, send returns false.
    ProgressChannel channel(100);
    EXPECT_FALSE(channel.send(40));
    EXPECT_FALSE(channel.send(59));
    EXPECT_TRUE(channel.send(1));
    EXPECT_TRUE(channel.send(5));
    channel.close();
    EXPECT_FALSE(channel.send(500));
}

TEST(ProgressChannelTest, ReceiverSleepsUntilItsMarkOrTheClose) {
    ProgressChannel channel;
    std::atomic<int> received{0};
    std::thread receiver([&] {
        // Like the progress task: what it takes counts towards its mark.
        std::uint64_t mark = 100;
        while (const auto length = channel.receive(mark)) {
            received += static_cast<int>(*length);
            // The mark shrinks by what was taken, so a mark of 100 and a length of 40 leave 60; a
            // length that meets or passes the mark restarts it at 100.
            mark = mark > *length ? mark - *length : 100;
        }
    });

    channel.send(40);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The 50 ms pause gives a receiver woken too early time to show it.
    EXPECT_EQ(received.load(), 0) << "woken below its mark";
    channel.send(60);
    // A receiver that is never woken stays at 0; a loaded machine may take seconds to run one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received.load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(received.load(), 100);

    // The 7 stays below the mark, so only close wakes the receiver; its loop then ends and join
    // returns.
    channel.send(7);  // below the mark again: only the close hands it over
    channel.close();
    receiver.join();
    EXPECT_EQ(received.load(), 107);
}

// However the sends and the receiver's sleeps interleave, the reports are those of a receiver
// that looked at every length as it arrived.
TEST(ProgressChannelTest, LiveProgressTaskReportsAsOneThatSawEveryLength) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> lengths;
        std::uint64_t start_total;
    };
    std::vector<Case> cases{
        {"many small chunks", std::vector<std::uint64_t>(300, 1'000), 0},
        {"one byte short, then across", {65'535, 1, 65'536, 10}, 0},
        {"large chunks", {70'000, 200'000, 3}, 0},
        {"second file of a run", {10, 65'526, 100'000, 30'000}, 50'000},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> expected_reports;
        std::uint64_t file_bytes = 0;
        std::uint64_t since_report = 0;
        // Models a task that sees each length as it arrives and reports the file's bytes whenever
        // 65,536 have built up since the last report. For example, 65,535 then 1 reports 65,536,
        // the next 65,536 reports 131,072, and the final 10 adds no report.
        for (const std::uint64_t length : c.lengths) {
            file_bytes += length;
            since_report += length;
            if (since_report >= 65'536) {
                expected_reports.push_back(file_bytes);
                since_report = 0;
            }
        }

        const auto recorder = testing::make_recording_reporter();
        ProgressChannel channel(65'536);
        std::uint64_t total = 0;
        std::thread task(
            [&] { total = forward_download_progress("a.pak", channel, recorder.handle, c.start_total, 1, 1, 0, 0); });
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            channel.send(c.lengths[i]);
            // Yielding now and then varies how sends and receives interleave.
            if (i % 3 == 0) std::this_thread::yield();
        }
        channel.close();
        task.join();

        std::vector<std::uint64_t> reported;
        for (const auto& progress : recorder.log->all<PatchFileProgress>()) {
            reported.push_back(progress.file_downloaded_bytes);
            EXPECT_EQ(progress.total_downloaded_bytes, c.start_total + progress.file_downloaded_bytes) << c.name;
        }
        EXPECT_EQ(reported, expected_reports) << c.name;
        EXPECT_EQ(total, c.start_total + file_bytes) << c.name;
    }
}

}  // namespace
}  // namespace kestrelvane
