/*
 * Decides whether a new backup may start yet, given a minimum number of hours between backups. The
 * core check compares the time now with the last backup's time plus the minimum. The repository
 * overload supplies that time and the interrupted flag, from one instance's folder or from the
 * whole repository. describe turns an hour count into text.
 */
#include "veltocore/instances/backup_interval.hpp"

#include <chrono>
#include <vector>

#include "veltocore/archive/backup_repository.hpp"

namespace velto {

namespace {

// Example: 1 gives "1 week", 3 gives "3 weeks".
std::string counted(std::int64_t count, const char* one, const char* many) {
    return count == 1 ? std::string("1 ") + one : std::to_string(count) + " " + many;
}

}  // namespace

BackupInterval::Decision BackupInterval::check(std::optional<orlim::SysTime> lastBackup, std::int64_t minimumHours,
                                               bool hasInterrupted, orlim::SysTime now) {
    // A minimum below one hour, an interrupted backup waiting to be resumed, or no earlier backup
    // always allows a run.
    if (minimumHours < 1 || hasInterrupted || !lastBackup) {
        return Decision::allowed();
    }
    // A managed setting may hold any number: past the end of the clock's
    // range the next allowed time is the end of that range.
    using Duration = orlim::SysTime::duration;
    constexpr Duration::rep kMax = Duration::max().count();
    constexpr Duration::rep kHour = std::chrono::duration_cast<Duration>(std::chrono::hours(1)).count();
    orlim::SysTime next = orlim::SysTime::max();
    // Both guards keep the arithmetic inside the tick type. If the hours times ticks per hour, or
    // the sum with the last backup time, would overflow, next stays at SysTime::max(), so every
    // later now is still too soon.
    if (minimumHours <= kMax / kHour) {
        const Duration::rep wait = minimumHours * kHour;
        if (lastBackup->time_since_epoch().count() <= kMax - wait) {
            next = *lastBackup + Duration(wait);
        }
    }
    // Example: last backup at 10:00 with a 24 hour minimum gives next at 10:00 the day after; a
    // check at 09:59 that day is too soon, and one at 10:00 is allowed.
    if (now < next) {
        return Decision::tooSoon(*lastBackup, next);
    }
    return Decision::allowed();
}

BackupInterval::Decision BackupInterval::check(const BackupRepository& repository, std::int64_t minimumHours,
                                               orlim::SysTime now, const std::optional<InstanceDescriptor>& instance) {
    if (minimumHours < 1) {
        return Decision::allowed();
    }
    // The first entry of the list is taken as the last backup; an empty list means there was none.
    const auto lastFinished = [](const std::vector<BackupManifest>& complete) -> std::optional<orlim::SysTime> {
        if (complete.empty()) return std::nullopt;
        return complete.front().finishedAt;
    };
    if (instance) {
        // The folder's manifests read once for both.
        const BackupRepository::Ownership ownership = repository.ownership(*instance);
        return check(lastFinished(ownership.backups()), minimumHours, !ownership.interrupted().empty(), now);
    }
    return check(lastFinished(repository.completeBackups()), minimumHours, !repository.partialBackupIDs().empty(), now);
}

std::string BackupInterval::describe(std::int64_t hours) {
    if (hours == 0) {
        return "no minimum";
    }
    // Weeks are tried before days because every multiple of 168 is also a multiple of 24. Example:
    // 336 gives "2 weeks", 48 gives "2 days", 36 gives "36 hours".
    if (hours % 168 == 0) {
        return counted(hours / 168, "week", "weeks");
    }
    if (hours % 24 == 0) {
        return counted(hours / 24, "day", "days");
    }
    return counted(hours, "hour", "hours");
}

}  // namespace velto
