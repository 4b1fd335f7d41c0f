#include "webshell/detail/main_thread.hpp"

#include <glib.h>

namespace kestrelvane::webshell {

MainThread::MainThread() : id_(std::this_thread::get_id()) { g_main_context_acquire(g_main_context_default()); }

MainThread::~MainThread() { g_main_context_release(g_main_context_default()); }

void MainThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
    // Runs the drain at once on the main thread, else queues it on the main loop. A drain that finds the queue empty (a
    // waiting main thread served it already) does nothing.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &MainThread::drain_source, this, nullptr);
}

int MainThread::drain_source(void* self) {
    static_cast<MainThread*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainThread::drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void MainThread::wait_serving(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    while (!done()) {
        if (jobs_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void MainThread::notify() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

}  // namespace kestrelvane::webshell
