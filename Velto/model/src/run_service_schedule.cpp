/*
 * Keeps the list of scheduled backup runs and acts on them when they fall due. Adding, removing
 * and firing all change the schedule value and then write it through saveSchedule, so memory and
 * the store stay in step. fireDueSchedules takes the due entries off the list, then posts
 * handleDueRun for each one whose instance still exists. handleDueRun and checkManualStart both
 * use intervalDecision, which checks the minimum hours between backups against the repository on a
 * background job, and both word a refusal with tooSoonMessage.
 */
#include "veltomodel/run_service.hpp"
#include "app_log.hpp"

#include <algorithm>
#include <iterator>

#include <kelvar/managed_config_keys.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/date_formatting.hpp>
#include <veltocore/archive/backup_repository.hpp>

namespace velto {

using kelvar::ManagedConfigKeys;

namespace {

// Reason recorded on a skipped run when the managed config switches backups off.
const char* const kExploreOnly =
    "Backups are switched off on this Mac by your organisation; this Mac can only explore backups.";

}  // namespace

// Returns copies of this instance's entries, in schedule order.
std::vector<ScheduledRun> RunService::scheduledRuns(const orlim::Uuid& instanceID) const {
    std::vector<ScheduledRun> found;
    std::copy_if(schedule->begin(), schedule->end(), std::back_inserter(found),
                 [&](const ScheduledRun& run) { return run.instanceID == instanceID; });
    return found;
}

// In explore-only mode nothing is added or saved. Each entry gets a fresh random id so
// removeSchedule can match it exactly.
void RunService::addSchedule(orlim::SysTime date, const InstanceConfig& config) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        return;
    }
    schedule.modify([&](auto& list) { list.push_back(ScheduledRun{orlim::Uuid::random(), config.id, date}); });
    saveSchedule();
}

void RunService::removeSchedule(const ScheduledRun& run) {
    // Matching is by the entry's own id, not its date or instance.
    schedule.modify([&](auto& list) { std::erase_if(list, [&](const ScheduledRun& r) { return r.id == run.id; }); });
    saveSchedule();
}

void RunService::removeSchedules(const orlim::Uuid& instanceID) {
    schedule.modify([&](auto& list) {
        // Clears every entry for the instance, for example when it is removed.
        std::erase_if(list, [&](const ScheduledRun& entry) { return entry.instanceID == instanceID; });
    });
    saveSchedule();
}

// A failed save is logged and swallowed, so the in-memory schedule stays changed even when the
// file is not.
void RunService::saveSchedule() {
    try {
        m_scheduleStore.save(*schedule);
    } catch (const std::exception& e) {
        appLog().error("could not save the schedule: " + std::string(e.what()));
    }
}

void RunService::fireDueSchedules(bool atLaunch) {
    const orlim::SysTime now = m_environment.mainThread.now();
    // The partition splits the list at now into due and pending entries.
    ScheduleStore::Partition parts = ScheduleStore::partition(*schedule, now);
    if (parts.due.empty()) {
        return;
    }
    // Gone from the list and the file before any is handled, so no later
    // tick fires them again.
    schedule.set(parts.pending);
    saveSchedule();
    for (const ScheduledRun& due : parts.due) {
        std::optional<InstanceConfig> config = m_instances.instance(due.instanceID);
        if (!config) {
            // An entry for an instance that no longer exists is dropped without a record.
            continue;
        }
        // A run counts as late when it fires at launch or is more than kLateAfter past its date.
        const bool late = atLaunch || now - due.date > kLateAfter;
        // Each due run is posted rather than handled inline, and the config is copied into the
        // task.
        m_jobs.poster()([this, config = *config, late] { handleDueRun(config, late); });
    }
}

// Starts a due run if backups are allowed and the interval has passed, otherwise records why it
// was skipped.
void RunService::handleDueRun(const InstanceConfig& config, bool startedLate) {
    if (!m_environment.config.get(ManagedConfigKeys::allowBackups)) {
        recordSkipped(config, startedLate, kExploreOnly);
        return;
    }
    intervalDecision(config, [this, config, startedLate](BackupInterval::Decision decision) {
        if (decision.isAllowed()) {
            startBackup(config, startedLate, false);
            return;
        }
        // If this instance already has an active run, no skip is recorded, since recordSkipped
        // would replace that run's record.
        if (auto active = run(config.id); active && active->status->isActive()) {
            return;
        }
        const std::int64_t hours =
            std::max<std::int64_t>(0, m_environment.config.get(ManagedConfigKeys::minimumHoursBetweenBackups));
        recordSkipped(config, startedLate,
                      tooSoonMessage(decision.last(), decision.next(), hours, m_environment.mainThread.now()));
        appLog().info("scheduled backup of " + config.name + " skipped: minimum interval not reached");
    });
}

// The skipped record replaces whatever run was stored for this instance.
void RunService::recordSkipped(const InstanceConfig& config, bool startedLate, std::string reason) {
    auto record = std::make_shared<BackupRun>(config.id, startedLate, false, m_environment.mainThread.now());
    record->status.set(BackupRun::Status::skipped(std::move(reason)));
    runs.modify([&](auto& map) { map[config.id] = record; });
}

// Calls done synchronously when the minimum is below one hour; otherwise the repository check runs
// on a background job and done runs from its continuation.
void RunService::intervalDecision(const InstanceConfig& config, IntervalCallback done) {
    const std::int64_t hours = m_environment.config.get(ManagedConfigKeys::minimumHoursBetweenBackups);
    if (hours < 1) {
        done(BackupInterval::Decision::allowed());
        return;
    }
    const std::filesystem::path folder = m_settings.backupRoot() / config.descriptor().slug;
    const orlim::SysTime now = m_environment.mainThread.now();
    // The descriptor is copied into the job so the check does not depend on the caller's config.
    m_jobs.launch([folder, hours, now, instance = config.descriptor(),
                   done = std::move(done)](std::stop_token) -> BackgroundJobs::Continuation {
        BackupInterval::Decision decision = BackupInterval::check(BackupRepository(folder), hours, now, instance);
        return [done, decision] { done(decision); };
    });
}

// Composes the refusal text from the last finish, the minimum interval and the next allowed time.
std::string RunService::tooSoonMessage(orlim::SysTime last, orlim::SysTime next, std::int64_t hours,
                                     orlim::SysTime now) {
    using orlim::DateStyle;
    using orlim::TimeStyle;
    return "The last backup finished " + orlim::formatRelativeDate(last, now) + " (" +
           orlim::formatDate(last, DateStyle::Abbreviated, TimeStyle::Shortened) +
           "). The minimum time between backups is " + BackupInterval::describe(hours) +
           "; the next backup is due from " + orlim::formatDate(next, DateStyle::Abbreviated, TimeStyle::Shortened) +
           ".";
}

// Decides whether a manual start may go ahead, may go ahead after asking, or is refused.
void RunService::checkManualStart(const InstanceConfig& config, std::function<void(ManualStart)> done) {
    const auto minimum = m_environment.config.resolve(ManagedConfigKeys::minimumHoursBetweenBackups);
    intervalDecision(config, [this, minimum, done = std::move(done)](BackupInterval::Decision decision) {
        if (decision.isAllowed()) {
            // An allowed start returns a default-constructed answer.
            done({});
            return;
        }
        ManualStart answer;
        // A minimum locked by the managed config cannot be overridden, so the start is refused
        // instead of asked.
        answer.kind = minimum.isLocked() ? ManualStart::Kind::refused : ManualStart::Kind::ask;
        answer.message = tooSoonMessage(decision.last(), decision.next(), std::max<std::int64_t>(0, minimum.value),
                                        m_environment.mainThread.now());
        done(answer);
    });
}

}  // namespace velto
