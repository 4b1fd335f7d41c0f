/*
 * Implements the channel under one mutex. send adds each length to a running byte total. receive
 * sleeps until that total reaches the wake mark or the channel closes, then takes one length.
 * close wakes the receiver so it can drain.
 */
#include "launcher-core/patch/progress_channel.hpp"

#include <algorithm>

namespace kestrelvane {

bool ProgressChannel::send(std::uint64_t length) {
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        lengths_.push_back(length);
        queued_bytes_ += length;
        due = queued_bytes_ >= wake_mark_;
    }
    if (due) ready_.notify_one();
    return due;
}

void ProgressChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
}

std::optional<std::uint64_t> ProgressChannel::receive(std::uint64_t wake_mark) {
    std::unique_lock lock(mutex_);
    // Stored so that send can tell when the receiver would wake; a mark of 0 counts as 1.
    wake_mark_ = std::max<std::uint64_t>(wake_mark, 1);
    ready_.wait(lock, [&] { return closed_ || (!lengths_.empty() && queued_bytes_ >= wake_mark_); });
    if (lengths_.empty()) return std::nullopt;
    const std::uint64_t length = lengths_.front();
    lengths_.pop_front();
    queued_bytes_ -= length;
    return length;
}

}  // namespace kestrelvane
