#include "veltomodel/object_detail_worker.hpp"

#include <mutex>

namespace velto {

struct ObjectDetailWorker::Shared {
    explicit Shared(MainThread& mainThread) : mainThread(mainThread) {}

    MainThread& mainThread;
    mutable std::mutex mutex;
    bool alive = true;

    bool isAlive() const {
        std::lock_guard lock(mutex);
        return alive;
    }
};

ObjectDetailWorker::ObjectDetailWorker(MainThread& mainThread) : m_shared(std::make_shared<Shared>(mainThread)) {}

ObjectDetailWorker::~ObjectDetailWorker() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->alive = false;
    }
    // Each jthread asks its job to stop and joins as the list goes.
    m_threads.clear();
}

void ObjectDetailWorker::run(Job job) {
    reapEnded();
    auto ended = std::make_shared<bool>(false);
    std::jthread thread([shared = m_shared, ended, job = std::move(job)](std::stop_token stop) {
        Apply apply;
        try {
            apply = job(stop);
        } catch (...) {
            apply = nullptr;
        }
        if (apply && !stop.stop_requested()) {
            // Checked again on the main thread: the worker may be gone by then.
            shared->mainThread.post([shared, apply = std::move(apply)] {
                if (shared->isAlive()) apply();
            });
        }
        std::lock_guard lock(shared->mutex);
        *ended = true;
    });
    m_threads.push_back(Thread{std::move(ended), std::move(thread)});
}

std::size_t ObjectDetailWorker::running() const {
    std::lock_guard lock(m_shared->mutex);
    std::size_t count = 0;
    for (const Thread& thread : m_threads) {
        if (!*thread.ended) ++count;
    }
    return count;
}

void ObjectDetailWorker::reapEnded() {
    std::list<Thread> ended;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            auto next = std::next(it);
            if (*it->ended) ended.splice(ended.end(), m_threads, it);
            it = next;
        }
    }
    // Joined outside the lock: an ended thread may still be leaving it.
}

}  // namespace velto
