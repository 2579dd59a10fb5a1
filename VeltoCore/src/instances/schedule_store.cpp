/*
 * Reads and writes the scheduled backup runs as schedule.json in the given directory, kept in date
 * order. load returns the runs sorted by date, or an empty list when the file is missing or does
 * not decode. save sorts a copy, encodes it with BackupFormat, and moves an undecodable existing
 * file aside before the atomic write. partition splits runs into due and pending against a given
 * time.
 */
#include "veltocore/instances/schedule_store.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/file_io.hpp>

#include "instances/record_list.hpp"
#include "instances/unreadable_file.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/atomic_write.hpp"

namespace velto {

namespace {

void sortByDate(std::vector<ScheduledRun>& runs) {
    // The sort is stable, so runs with the same date keep their order from the input.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const ScheduledRun& a, const ScheduledRun& b) { return a.date < b.date; });
}

}  // namespace

ScheduleStore::ScheduleStore(const std::filesystem::path& directory, const orlim::Clock& clock)
    : m_fileURL(directory / "schedule.json"), m_clock(&clock) {}

std::vector<ScheduledRun> ScheduleStore::load() const {
    const std::optional<std::string> bytes = orlim::fileio::readFile(m_fileURL);
    if (!bytes) {
        return {};
    }
    std::vector<ScheduledRun> runs = decodeRecordList<ScheduledRun>(*bytes).value_or(std::vector<ScheduledRun>{});
    sortByDate(runs);
    return runs;
}

void ScheduleStore::save(const std::vector<ScheduledRun>& runs) const {
    // The caller's list is const, so it is copied before sorting.
    std::vector<ScheduledRun> sorted = runs;
    sortByDate(sorted);
    orlim::Json array = orlim::Json::array();
    for (const ScheduledRun& run : sorted) {
        array.push_back(run.toJson());
    }
    const std::string bytes = BackupFormat::encode(array);
    // Throws when an unreadable file cannot be moved aside, so it is never overwritten.
    UnreadableFile::moveAsideIfUndecodable(
        m_fileURL, [](std::string_view text) { return decodeRecordList<ScheduledRun>(text).has_value(); },
        m_clock->now(), "engine");
    atomicWrite(bytes, m_fileURL);
}

// A run dated exactly now counts as due; each group keeps the input order.
ScheduleStore::Partition ScheduleStore::partition(const std::vector<ScheduledRun>& runs, orlim::SysTime now) {
    Partition result;
    for (const ScheduledRun& run : runs) {
        (run.date <= now ? result.due : result.pending).push_back(run);
    }
    return result;
}

}  // namespace velto
