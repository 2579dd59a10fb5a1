#include "veltocore/archive/backup_lock.hpp"

#include <cerrno>
#include <set>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <orlim/locked.hpp>
#include <orlim/uuid.hpp>

#include <orlim/file_io.hpp>
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/atomic_write.hpp"
#include "archive/pack_cache.hpp"
#include "veltocore/archive/backup_engine_error.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Run IDs of the locks this process has taken and not released.
orlim::Locked<std::set<std::string>>& activeRuns() {
    static orlim::Locked<std::set<std::string>> runs;
    return runs;
}

bool isActiveRun(const std::string& runID) {
    const std::set<std::string> runs = activeRuns().value();
    return runs.count(runID) != 0;
}

std::string currentUser() {
    std::string buffer(4096, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(::geteuid());
}

fs::path lockPath(const fs::path& folder) {
    return folder / BackupFormat::lockFile;
}

fs::path hiddenSibling(const fs::path& folder, std::string_view ending) {
    return folder / ("." + std::string(BackupFormat::lockFile) + "." + orlim::Uuid::random().string() + std::string(ending));
}

// Puts `bytes` at `target` only if nothing is there, with the whole record
// visible at once. False when another taker's file is there.
bool createExclusively(const fs::path& folder, const std::string& bytes) {
    const fs::path target = lockPath(folder);
    const fs::path temp = hiddenSibling(folder, ".tmp");
    {
        orlim::fileio::FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid()) {
            orlim::fileio::throwErrno("lock: create", temp, errno);
        }
        try {
            orlim::fileio::writeAll(fd.get(), bytes, temp);
            if (::fsync(fd.get()) != 0) {
                orlim::fileio::throwErrno("lock: sync", temp, errno);
            }
            if (int error = fd.close(); error != 0) {
                orlim::fileio::throwErrno("lock: close", temp, error);
            }
        } catch (...) {
            ::unlink(temp.c_str());
            throw;
        }
    }
    // link(2) fails with EEXIST when the name is taken, so two takers of a
    // free folder cannot both succeed, and nobody ever sees half a record.
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        orlim::fileio::syncFolder(folder);
        return true;
    }
    const int error = errno;
    ::unlink(temp.c_str());
    if (error == EEXIST) {
        return false;
    }
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) {
        orlim::fileio::throwErrno("lock: link", target, error);
    }
    // A file system without hard links (some network shares): create the
    // name exclusively and fill it; a reader meanwhile sees an unreadable
    // record, and the read-back after writing settles who won.
    orlim::fileio::FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        if (errno == EEXIST) {
            return false;
        }
        orlim::fileio::throwErrno("lock: create", target, errno);
    }
    orlim::fileio::writeAll(fd.get(), bytes, target);
    ::fsync(fd.get());
    fd.close();
    orlim::fileio::syncFolder(folder);
    return true;
}

// Moves a stale or unreadable lock out of the way, but only the very file
// that was judged: if another taker replaced it meanwhile, theirs is put back.
// True when the name is free afterwards.
bool moveAsideIfUnchanged(const fs::path& folder, const std::string& judged) {
    const fs::path target = lockPath(folder);
    const fs::path aside = hiddenSibling(folder, ".stale");
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        orlim::fileio::throwErrno("lock: move stale lock", target, errno);
    }
    std::optional<std::string> moved = orlim::fileio::readFileBeneath(folder, aside.filename());
    if (moved && *moved == judged) {
        ::unlink(aside.c_str());
        return true;
    }
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            if (!orlim::fileio::exists(target)) {
                ::rename(aside.c_str(), target.c_str());
            }
        }
    }
    ::unlink(aside.c_str());
    return false;
}

[[noreturn]] void throwLocked(const BackupLock& holder) {
    throw BackupEngineError::locked(holder.ownerDescription(), holder.startedAt);
}

std::optional<BackupLock> decode(const std::string& bytes) {
    try {
        const orlim::Json doc = BackupFormat::decode(bytes);
        return BackupLock::fromJson(orlim::JsonReader(doc));
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

orlim::Json BackupLock::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["host"] = host;
    json["user"] = user;
    json["processID"] = processID;
    json["startedAt"] = BackupFormat::encodeDate(startedAt);
    json["heartbeat"] = BackupFormat::encodeDate(heartbeat);
    json["veltoVersion"] = veltoVersion;
    if (runID) {
        json["runID"] = *runID;
    }
    return json;
}

BackupLock BackupLock::fromJson(const orlim::JsonReader& json) {
    BackupLock lock;
    lock.host = json.string("host");
    lock.user = json.string("user");
    lock.processID = json.integer<std::int32_t>("processID");
    lock.startedAt = BackupFormat::decodeDate(json.at("startedAt"));
    lock.heartbeat = BackupFormat::decodeDate(json.at("heartbeat"));
    lock.veltoVersion = json.string("veltoVersion");
    if (std::optional<std::string> text = json.optionalString("runID")) {
        std::optional<orlim::Uuid> uuid = orlim::Uuid::parse(*text);
        if (!uuid) {
            json.at("runID").fail("not a UUID");
        }
        lock.runID = uuid->string();
    }
    return lock;
}

std::string BackupLock::currentHost() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

bool BackupLock::isStale(orlim::SysTime now) const {
    if (now - heartbeat > staleAfter) {
        return true;
    }
    if (host != currentHost()) {
        return false;  // on another machine only the heartbeat tells
    }
    if (processID != ::getpid()) {
        if (processID <= 0) {
            return true;  // names no process; kill() would signal a group
        }
        if (::kill(processID, 0) == 0) {
            return false;
        }
        return errno == ESRCH;  // EPERM: alive, just someone else's
    }
    return !runID || !isActiveRun(*runID);
}

bool BackupLock::isOwnedByThisProcess() const {
    return host == currentHost() && processID == ::getpid();
}

std::string BackupLock::ownerDescription() const {
    return user + " on " + host;
}

bool BackupLock::isSameHolder(const BackupLock& other) const {
    return host == other.host && processID == other.processID && runID == other.runID;
}

void BackupLock::release(const fs::path& instanceDirectory) const {
    std::optional<BackupLock> onDisk = current(instanceDirectory);
    if (onDisk && isSameHolder(*onDisk)) {
        std::error_code ignored;
        fs::remove(lockPath(instanceDirectory), ignored);
    }
}

std::optional<BackupLock> BackupLock::current(const fs::path& instanceDirectory) {
    // Never through a link, never waiting on a FIFO: the folder may be a share others write.
    std::optional<std::string> bytes = orlim::fileio::readFileBeneath(instanceDirectory, BackupFormat::lockFile);
    if (!bytes) {
        return std::nullopt;
    }
    return decode(*bytes);
}

std::shared_ptr<BackupLock::Holder> BackupLock::acquire(const fs::path& instanceDirectory,
                                                       std::string_view veltoVersion, orlim::SysTime now,
                                                       const orlim::Clock& clock,
                                                       std::chrono::milliseconds refreshEvery) {
    BackupLock record;
    record.host = currentHost();
    record.user = currentUser();
    record.processID = static_cast<std::int32_t>(::getpid());
    record.startedAt = now;
    record.heartbeat = now;
    record.veltoVersion = std::string(veltoVersion);
    record.runID = orlim::Uuid::random().string();
    const std::string bytes = BackupFormat::encode(record.toJson());

    activeRuns().withLock([&](auto& runs) { runs.insert(*record.runID); });
    try {
        fs::create_directories(instanceDirectory);
        // Each pass either wins, throws, or saw the file change under it; a
        // few passes settle any realistic race.
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::error_code readError;
            std::optional<std::string> existing =
                orlim::fileio::readFileBeneath(instanceDirectory, BackupFormat::lockFile, readError);
            if (!existing && readError != std::errc::no_such_file_or_directory) {
                // It may be a live run's: never overwritten unread. The text
                // names the file for whoever has to look at it.
                throw fs::filesystem_error(
                    "the run lock exists but cannot be read, so it is left in place; remove it if no backup "
                    "of this instance is running",
                    lockPath(instanceDirectory), readError);
            }
            if (existing) {
                std::optional<BackupLock> holder = decode(*existing);
                if (holder && !holder->isStale(now)) {
                    throwLocked(*holder);
                }
                if (!moveAsideIfUnchanged(instanceDirectory, *existing)) {
                    continue;
                }
            }
            if (!createExclusively(instanceDirectory, bytes)) {
                continue;
            }
            std::optional<BackupLock> written = current(instanceDirectory);
            if (written && written->isSameHolder(record)) {
                // Whoever held the folder before may have repacked it: the
                // new holder must not trust pack locations seen before.
                PackCache::shared().invalidate(instanceDirectory / BackupFormat::packsFolder);
                std::shared_ptr<Holder> holder(new Holder(record, instanceDirectory, clock));
                holder->startHeartbeat(refreshEvery);
                return holder;
            }
            if (written) {
                throwLocked(*written);
            }
        }
        orlim::fileio::throwErrno("lock: contended", lockPath(instanceDirectory), EBUSY);
    } catch (...) {
        activeRuns().withLock([&](auto& runs) { runs.erase(*record.runID); });
        throw;
    }
}

BackupLock::Holder::Holder(BackupLock lock, fs::path directory, const orlim::Clock& clock)
    : m_lock(std::move(lock)), m_directory(std::move(directory)), m_clock(clock) {}

BackupLock::Holder::~Holder() {
    if (m_heartbeat.joinable()) {
        m_heartbeat.request_stop();
        m_heartbeat.join();
    }
}

void BackupLock::Holder::startHeartbeat(std::chrono::milliseconds every) {
    if (every <= std::chrono::milliseconds::zero()) {
        return;
    }
    m_heartbeat = std::jthread([this, every](std::stop_token stop) {
        std::unique_lock lock(m_waitMutex);
        while (!stop.stop_requested()) {
            // Wakes at once when a stop is requested.
            if (m_wake.wait_for(lock, stop, every, [] { return false; }) || stop.stop_requested()) {
                break;
            }
            lock.unlock();
            refresh();
            lock.lock();
        }
    });
}

void BackupLock::Holder::refresh() {
    std::lock_guard guard(m_mutex);
    if (m_released) {
        return;
    }
    std::optional<BackupLock> onDisk = BackupLock::current(m_directory);
    if (!onDisk || !onDisk->isSameHolder(m_lock)) {
        return;  // gone or taken over: never re-create, never touch another's
    }
    BackupLock copy = m_lock;
    copy.heartbeat = m_clock.now();
    try {
        atomicWrite(BackupFormat::encode(copy.toJson()), lockPath(m_directory));
    } catch (const std::exception&) {
        // A missed heartbeat only brings staleness nearer.
    }
}

void BackupLock::Holder::release() {
    {
        std::lock_guard guard(m_mutex);
        if (m_released) {
            return;
        }
        m_released = true;
        m_lock.release(m_directory);
        activeRuns().withLock([&](auto& runs) { runs.erase(*m_lock.runID); });
    }
    if (m_heartbeat.joinable() && std::this_thread::get_id() != m_heartbeat.get_id()) {
        m_heartbeat.request_stop();
    }
}

}  // namespace velto
