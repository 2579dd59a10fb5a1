// The one-off scheduled backups in "schedule.json" of the app's support
// folder, kept sorted by date, and the split of a schedule into due and
// pending runs. A plain value; the app uses it from one thread.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include <orlim/clock.hpp>

#include "veltocore/instances/scheduled_run.hpp"

namespace velto {

class ScheduleStore {
public:
    // Touches no file. `clock` names a file that is moved aside (it must
    // outlive the store).
    explicit ScheduleStore(const std::filesystem::path& directory,
                           const orlim::Clock& clock = orlim::SystemClock::instance());

    const std::filesystem::path& fileURL() const { return m_fileURL; }

    // The runs sorted by date, runs of equal date in file order. A missing,
    // unreadable or undecodable file (one bad element included) gives none.
    // Never throws.
    std::vector<ScheduledRun> load() const;

    // Writes the runs sorted by date (stable) in the archive's JSON form. A
    // file that is there but does not decode is first moved aside as
    // "schedule.json.unreadable-<time>". Throws the file-system error; the
    // file then holds the previous list whole.
    void save(const std::vector<ScheduledRun>& runs) const;

    // Runs dated at or before `now` are due, later ones pending; both keep
    // the input order.
    struct Partition {
        std::vector<ScheduledRun> due;
        std::vector<ScheduledRun> pending;
    };
    static Partition partition(const std::vector<ScheduledRun>& runs, orlim::SysTime now);

private:
    std::filesystem::path m_fileURL;
    const orlim::Clock* m_clock;
};

}  // namespace velto
