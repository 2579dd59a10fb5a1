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

namespace {

// The threads of workers that are gone. A job that does not heed its stop
// token (a description of a 20 MB script) ends on its own here; ended ones
// are joined whenever more arrive, the rest when the process exits.
class Orphans {
public:
    struct Orphan {
        std::shared_ptr<bool> ended;  // under `mutex`
        std::shared_ptr<std::mutex> mutex;
        std::jthread thread;
    };

    static Orphans& instance() {
        static Orphans orphans;
        return orphans;
    }

    void adopt(std::list<Orphan> more) {
        std::list<Orphan> ended;
        {
            std::lock_guard lock(m_mutex);
            m_orphans.splice(m_orphans.end(), more);
            for (auto it = m_orphans.begin(); it != m_orphans.end();) {
                auto next = std::next(it);
                std::lock_guard endedLock(*it->mutex);
                if (*it->ended) ended.splice(ended.end(), m_orphans, it);
                it = next;
            }
        }
        // Joined outside the lock.
    }

private:
    std::mutex m_mutex;
    std::list<Orphan> m_orphans;
};

}  // namespace

ObjectDetailWorker::ObjectDetailWorker(MainThread& mainThread) : m_shared(std::make_shared<Shared>(mainThread)) {}

ObjectDetailWorker::~ObjectDetailWorker() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->alive = false;
    }
    reapEnded();
    std::list<Orphans::Orphan> running;
    for (Thread& thread : m_threads) {
        thread.thread.request_stop();
        // The jobs may still hold the shared state: it goes with the last of them.
        running.push_back(Orphans::Orphan{std::move(thread.ended),
                                          std::shared_ptr<std::mutex>(m_shared, &m_shared->mutex),
                                          std::move(thread.thread)});
    }
    m_threads.clear();
    Orphans::instance().adopt(std::move(running));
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
        std::lock_guard lock(shared->mutex);
        // Posted under the lock, so a worker that has gone (and the main
        // thread it posted to, which may go with it) is never reached.
        if (apply && shared->alive && !stop.stop_requested()) {
            // Checked again on the main thread: the worker may be gone by then.
            shared->mainThread.post([shared, apply = std::move(apply)] {
                if (shared->isAlive()) apply();
            });
        }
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
