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
class ProgressChannel {
public:
    // Queues a length; ignored once the channel is closed.
    void send(std::uint64_t length);
    // No more lengths will come; the receiver drains what is queued.
    void close();
    // The next length, waiting for one; none when the channel is closed and empty.
    [[nodiscard]] std::optional<std::uint64_t> receive();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint64_t> lengths_;
    bool closed_ = false;
};

// The download's end of a channel; dropping it closes the channel.
class ProgressSender {
public:
    explicit ProgressSender(std::shared_ptr<ProgressChannel> channel) : channel_(std::move(channel)) {}
    ~ProgressSender() { close(); }
    ProgressSender(const ProgressSender&) = delete;
    ProgressSender& operator=(const ProgressSender&) = delete;

    void send(std::uint64_t length) const {
        if (channel_) channel_->send(length);
    }
    void close() {
        if (channel_) channel_->close();
        channel_.reset();
    }

private:
    std::shared_ptr<ProgressChannel> channel_;
};

}  // namespace kestrelvane
