// The run lock of an instance folder, backup.lock: who holds the folder, since
// when, and the heartbeat that keeps the claim alive across processes and
// machines sharing the folder. Records are plain values; a Holder is
// thread-safe and refreshes its heartbeat from a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

namespace velto {

struct BackupLock {
    std::string host;
    std::string user;
    std::int32_t processID = 0;
    orlim::SysTime startedAt;
    orlim::SysTime heartbeat;
    std::string veltoVersion;
    // Upper-case UUID text of this taking of the lock; a record without it
    // is still valid.
    std::optional<std::string> runID;

    static constexpr std::chrono::seconds staleAfter{900};
    static constexpr std::chrono::seconds heartbeatInterval{60};

    class Holder;

    // Takes the folder's lock: a missing file is created exclusively (of two
    // takers racing for a free folder exactly one wins), a stale or
    // undecodable one is moved aside first, and the file is read back before
    // the holder is returned. The holder refreshes the heartbeat every
    // `refreshEvery` from its own thread, timed by `clock` (which must
    // outlive it); zero means never. Throws BackupEngineError::locked naming
    // the live holder, or the file system's error (a lock file that exists
    // but cannot be read is left alone, and the error says so and names
    // it); nothing is left behind in this process then.
    static std::shared_ptr<Holder> acquire(const std::filesystem::path& instanceDirectory,
                                           std::string_view veltoVersion, orlim::SysTime now,
                                           const orlim::Clock& clock = orlim::SystemClock::instance(),
                                           std::chrono::milliseconds refreshEvery = heartbeatInterval);

    // The record in backup.lock; nothing when missing, unreadable or not a
    // record. Never throws.
    static std::optional<BackupLock> current(const std::filesystem::path& instanceDirectory);

    // Stale when the heartbeat is more than 900 s old; else, on this host,
    // when its process is gone, or, in this process, when its run is no
    // longer active here.
    bool isStale(orlim::SysTime now) const;
    bool isOwnedByThisProcess() const;
    // "admin on Studio".
    std::string ownerDescription() const;
    bool isSameHolder(const BackupLock& other) const;
    // Deletes backup.lock when it still holds this record's holder. Never throws.
    void release(const std::filesystem::path& instanceDirectory) const;

    // This machine's name as lock records and reports show it.
    static std::string currentHost();

    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static BackupLock fromJson(const orlim::JsonReader& json);

    friend bool operator==(const BackupLock&, const BackupLock&) = default;
};

class BackupLock::Holder {
public:
    // Stops and joins the heartbeat thread. Does not release the lock: the
    // file stays, and turns stale by the rules above.
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // The record this holder wrote; refreshes write copies with a new heartbeat.
    const BackupLock& lock() const { return m_lock; }
    const std::filesystem::path& directory() const { return m_directory; }

    // Rewrites the heartbeat with the clock's time while the file is still
    // this holder's; after release, or when another taker owns the file,
    // does nothing. Never throws.
    void refresh();
    // Deletes the file if it is still ours and ends the heartbeat; only the
    // first call acts. Never throws.
    void release();

private:
    friend struct BackupLock;
    Holder(BackupLock lock, std::filesystem::path directory, const orlim::Clock& clock);
    void startHeartbeat(std::chrono::milliseconds every);

    const BackupLock m_lock;
    const std::filesystem::path m_directory;
    const orlim::Clock& m_clock;
    std::mutex m_mutex;  // serialises refresh and release
    bool m_released = false;
    std::mutex m_waitMutex;
    std::condition_variable_any m_wake;
    std::jthread m_heartbeat;  // last: stopped before the rest goes
};

}  // namespace velto
