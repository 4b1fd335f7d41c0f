/*
 * Guards a queue with one mutex. send appends a length and wakes the receiver. close marks the
 * end, and receive blocks until a length arrives or the channel closes.
 */
#include "launcher-core/progress_channel.hpp"

namespace kestrelvane {

void ProgressChannel::send(std::uint64_t length) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        lengths_.push_back(length);
    }
    ready_.notify_one();
}

void ProgressChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
}

std::optional<std::uint64_t> ProgressChannel::receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !lengths_.empty(); });
    // Lengths still queued after close are drained first; none is returned only once the queue is
    // empty.
    if (lengths_.empty()) return std::nullopt;
    const std::uint64_t length = lengths_.front();
    lengths_.pop_front();
    return length;
}

}  // namespace kestrelvane
