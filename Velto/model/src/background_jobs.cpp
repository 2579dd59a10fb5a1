#include "veltomodel/background_jobs.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

namespace velto {

struct BackgroundJobs::Shared : std::enable_shared_from_this<Shared> {
    explicit Shared(MainThread& mainThread) : mainThread(&mainThread) {}

    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    MainThread* mainThread = nullptr;  // null once closed
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, std::stop_source> jobs;  // running ones

    bool open() const {
        std::lock_guard lock(mutex);
        return mainThread != nullptr;
    }

    // Posted under the lock, so an owner that has gone (and the main thread,
    // which may go with it) is never reached.
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex);
        postLocked(std::move(task));
    }

    void postLocked(std::function<void()> task) {
        if (!mainThread || !task) return;
        // Checked again on the main thread: the owner may be gone by then.
        mainThread->post([self = shared_from_this(), task = std::move(task)] {
            if (self->open()) task();
        });
    }

    void finish(std::uint64_t id, Continuation continuation) {
        std::lock_guard lock(mutex);
        postLocked(std::move(continuation));
        jobs.erase(id);
        ended.notify_all();
    }
};

namespace {

// The threads of detached owners that had not ended. Ended ones are joined
// whenever more arrive, the rest by end() before main returns. The joins at
// exit are a last resort only: by then the statics a job uses may be gone,
// as they were made after this list and so go before it.
class Orphans {
public:
    struct Orphan {
        std::function<bool()> ended;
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
                if (it->ended()) ended.splice(ended.end(), m_orphans, it);
                it = next;
            }
        }
        // Joined outside the lock.
    }

    void end() {
        std::list<Orphan> all;
        {
            std::lock_guard lock(m_mutex);
            all.splice(all.end(), m_orphans);
        }
        for (Orphan& orphan : all) orphan.thread.request_stop();
        // Joined outside the lock, each jthread as it goes.
    }

private:
    std::mutex m_mutex;
    std::list<Orphan> m_orphans;
};

}  // namespace

BackgroundJobs::BackgroundJobs(MainThread& mainThread, OnDestruction onDestruction)
    : m_onDestruction(onDestruction), m_shared(std::make_shared<Shared>(mainThread)) {}

BackgroundJobs::~BackgroundJobs() {
    close();
    stopAll();
    if (m_onDestruction == OnDestruction::stopAndJoin) {
        m_threads.clear();  // each jthread joins
        return;
    }
    reapEnded();
    std::list<Orphans::Orphan> running;
    for (Thread& thread : m_threads) {
        auto ended = [shared = m_shared, id = thread.id] {
            std::lock_guard lock(shared->mutex);
            return shared->jobs.count(id) == 0;
        };
        running.push_back(Orphans::Orphan{std::move(ended), std::move(thread.thread)});
    }
    m_threads.clear();
    Orphans::instance().adopt(std::move(running));
}

void BackgroundJobs::endOrphans() {
    Orphans::instance().end();
}

std::stop_source BackgroundJobs::launch(Work work) {
    reapEnded();
    // Registered under the lock the job needs to finish, so it is counted
    // before it can end.
    std::lock_guard lock(m_shared->mutex);
    const std::uint64_t id = m_shared->nextID++;
    std::jthread thread([shared = m_shared, id, work = std::move(work)](std::stop_token stop) {
        Continuation continuation;
        try {
            if (shared->open()) continuation = work(stop);
        } catch (...) {
            continuation = nullptr;
        }
        shared->finish(id, std::move(continuation));
    });
    std::stop_source stop = thread.get_stop_source();
    m_shared->jobs.emplace(id, stop);
    m_threads.push_back(Thread{id, std::move(thread)});
    return stop;
}

BackgroundJobs::Post BackgroundJobs::poster() const {
    return [shared = m_shared](std::function<void()> task) { shared->post(std::move(task)); };
}

void BackgroundJobs::stopAll() {
    std::lock_guard lock(m_shared->mutex);
    for (auto& [id, stop] : m_shared->jobs) stop.request_stop();
}

void BackgroundJobs::close() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->mainThread = nullptr;
}

std::size_t BackgroundJobs::running() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->jobs.size();
}

bool BackgroundJobs::waitIdle(std::chrono::milliseconds wait) const {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->ended.wait_for(lock, wait, [&] { return m_shared->jobs.empty(); });
}

void BackgroundJobs::reapEnded() {
    std::list<Thread> ended;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            auto next = std::next(it);
            if (m_shared->jobs.count(it->id) == 0) ended.splice(ended.end(), m_threads, it);
            it = next;
        }
    }
    // Joined outside the lock: an ended thread may still be leaving it.
}

}  // namespace velto
