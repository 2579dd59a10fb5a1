// One thread that runs posted work in order, standing in for a main thread:
// state confined to it needs no lock. Thread-safe: any thread may post or
// wait; work that runs on the executor may post and wait again without
// deadlocking, since a wait from the executor's own thread runs inline.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace orlim {

class SerialExecutor {
public:
    // Thrown by post and runAndWait once the executor is being destroyed.
    class Stopped : public std::logic_error {
    public:
        Stopped() : std::logic_error("The serial executor has stopped") {}
    };

    SerialExecutor();
    // Runs everything posted before it, then joins the thread. Must not be
    // called from the executor's own thread.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `work` behind everything posted before. An exception it throws
    // is caught and dropped, so one failing task never stops the queue.
    void post(std::function<void()> work);

    // Whether the calling thread is the executor's.
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs `work` on the executor and returns its result, or rethrows what it
    // threw. On the executor's own thread it runs at once, inline.
    template <class Work>
    std::invoke_result_t<Work&> runAndWait(Work&& work) {
        using Result = std::invoke_result_t<Work&>;
        if (isCurrent()) {
            return work();
        }
        std::packaged_task<Result()> task(std::forward<Work>(work));
        std::future<Result> result = task.get_future();
        auto shared = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        post([shared] { (*shared)(); });
        return result.get();
    }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace orlim
