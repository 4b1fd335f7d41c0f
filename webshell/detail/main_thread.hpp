#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kestrelvane::webshell {

// Hands work to the main thread, where every GTK and WebKit call must happen. Jobs run in the
// order posted, from the GLib main loop or, while the main thread waits in wait_serving, from
// that wait.
class MainThread {
public:
    // The calling thread becomes the main thread and owns the default main context from now
    // on, so that work handed over from another thread is always queued there and never run
    // by the thread that hands it over.
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == id_; }

    // Runs the job on the main thread: at once when called there, otherwise later.
    void post(std::function<void()> job);

    // Runs the function on the main thread and waits for its result.
    template <typename F>
    auto call(F&& function) -> std::invoke_result_t<F&> {
        if (is_current()) return function();
        using R = std::invoke_result_t<F&>;
        std::packaged_task<R()> task(std::forward<F>(function));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    // On the main thread: runs posted jobs until `done` holds. Call notify() when it may.
    void wait_serving(const std::function<bool()>& done);
    void notify();

private:
    void drain();
    static int drain_source(void* self);

    std::thread::id id_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace kestrelvane::webshell
