#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrelvane {

// An unbounded first-in-first-out queue of chunk lengths from one download to its progress
// task. Sending never waits, so the download never waits on reporting.
//
// The receiver says how many queued bytes it needs before it has anything to do (its wake
// mark), and sleeps until that many are queued or the channel closes: a download of many small
// chunks then wakes it once per report rather than once per chunk.
class ProgressChannel {
public:
    // `wake_mark`: the receiver's mark until its first receive.
    explicit ProgressChannel(std::uint64_t wake_mark = 1) : wake_mark_(wake_mark) {}

    // Queues a length; ignored once the channel is closed. True when the queued lengths reach
    // the receiver's wake mark.
    bool send(std::uint64_t length);
    // No more lengths will come; the receiver drains what is queued.
    void close();
    // The next length, once the queued lengths add up to `wake_mark` or the channel is closed;
    // none when the channel is closed and empty.
    [[nodiscard]] std::optional<std::uint64_t> receive(std::uint64_t wake_mark = 1);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint64_t> lengths_;
    std::uint64_t queued_bytes_ = 0;
    std::uint64_t wake_mark_;
    bool closed_ = false;
};

// The download's end of a channel; dropping it closes the channel.
class ProgressSender {
public:
    explicit ProgressSender(std::shared_ptr<ProgressChannel> channel) : channel_(std::move(channel)) {}
    ~ProgressSender() { close(); }
    ProgressSender(const ProgressSender&) = delete;
    ProgressSender& operator=(const ProgressSender&) = delete;

    // As ProgressChannel::send; false once closed.
    bool send(std::uint64_t length) const { return channel_ && channel_->send(length); }
    void close() {
        if (channel_) channel_->close();
        channel_.reset();
    }

private:
    std::shared_ptr<ProgressChannel> channel_;
};

}  // namespace kestrelvane
