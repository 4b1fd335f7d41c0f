#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrelvane::testing {

// Holds an answer back until the test lets it go (or the time runs out, so that nothing hangs).
// Opening it again changes nothing.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace kestrelvane::testing
