// Background threads of the detail column: reading a description, the raw
// JSON of a variant, writing an export. Each job runs on a thread of its own
// and hands one function to the main thread; once the worker is gone nothing
// it posted runs. Main thread only; the destructor asks running jobs to stop
// and returns at once: a job that does not stop ends on its own (a window
// never waits for the size of an object), and the process waits for such
// jobs only when it exits.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

#include "veltomodel/main_thread.hpp"

namespace velto {

class ObjectDetailWorker {
public:
    using Apply = std::function<void()>;
    // Runs on the job's thread; what it returns runs on the main thread.
    using Job = std::function<Apply(std::stop_token)>;

    explicit ObjectDetailWorker(MainThread& mainThread);
    ~ObjectDetailWorker();
    ObjectDetailWorker(const ObjectDetailWorker&) = delete;
    ObjectDetailWorker& operator=(const ObjectDetailWorker&) = delete;

    // A job that throws posts nothing.
    void run(Job job);
    // Jobs whose thread has not ended yet.
    std::size_t running() const;

private:
    struct Shared;
    struct Thread {
        std::shared_ptr<bool> ended;  // under Shared::mutex
        std::jthread thread;
    };

    void reapEnded();

    std::shared_ptr<Shared> m_shared;
    std::list<Thread> m_threads;
};

}  // namespace velto
