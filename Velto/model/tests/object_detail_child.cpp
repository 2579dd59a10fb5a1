// Quits as the app does while the detail of a large script is still being
// described: a window opened and closed first, then in another the large
// script chosen and a small one after it; once the small one shows, that
// window closes and main returns. Used by the loader test, which runs it many times and expects
// it to end cleanly every time.
//
//   velto_object_detail_child INSTANCE_FOLDER BACKUP_ID
//
// Exits 0; 2 when the rows are not there.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "veltomodel/app_model.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/main_thread.hpp"
#include "veltomodel/object_detail_loader.hpp"

namespace {

class QueueMainThread final : public velto::MainThread {
public:
    void post(Task task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_arrived.notify_all();
    }
    TimerID startTimer(std::chrono::milliseconds, bool, Task) override { return 0; }
    void stopTimer(TimerID) override {}
    const orlim::Clock& clock() const override { return m_clock; }

    template <class Done>
    void runUntil(Done done) {
        while (!done()) {
            std::unique_lock lock(m_mutex);
            m_arrived.wait(lock, [&] { return !m_tasks.empty(); });
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
    }

private:
    orlim::SystemClock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Task> m_tasks;
};

std::optional<velto::BackupReader::Entry> row(const velto::BackupReader& reader, const std::string& id) {
    for (const auto& entry : reader.entries(id.substr(0, id.find('/')))) {
        if (entry.id() == id) return entry;
    }
    return std::nullopt;
}

int run(const char* instance, const char* backupID) {
    QueueMainThread main;
    // A window closed before anything was described.
    { velto::ObjectDetailLoader closed(main); }

    auto opened = velto::BackupReader::open(velto::BackupRepository(instance), backupID, "en_US");
    if (!opened) return 2;
    auto reader = std::make_shared<const velto::BackupReader>(std::move(*opened));
    const auto small = row(*reader, "scripts/1");
    const auto large = row(*reader, "scripts/2");
    if (!small || !large) return 2;

    // The large script chosen, then the small one while the large one is
    // still described; once the small one shows, the window closes.
    auto loader = std::make_unique<velto::ObjectDetailLoader>(main);
    loader->select(reader, *large);
    loader->select(reader, *small);
    main.runUntil([&] { return loader->content.get() != nullptr; });
    loader.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velto::AppModel::useHeapSettings();
    if (argc != 3) {
        std::fputs("usage: velto_object_detail_child INSTANCE_FOLDER BACKUP_ID\n", stderr);
        return 2;
    }
    const int status = run(argv[1], argv[2]);
    // As the app quits: the closed window's job ends before the statics it uses go.
    velto::BackgroundJobs::endOrphans();
    return status;
}
