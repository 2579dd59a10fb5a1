// A plain snapshot of one organisation's configuration objects in a new
// folder of JSON files: smart and static groups, policies, scripts,
// configuration profiles, packages and extension attributes, one file per
// object fetched in full. Holds only what it was built with; one export at a
// time per call, any number of calls from any threads.
//
// The folder and every folder in it are 0700 and every file 0600: scripts and
// profile payloads hold credentials. Paged lists are read to their end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <orlim/clock.hpp>

#include "brevor/export/backup_export_category_status.hpp"
#include "brevor/export/backup_export_result.hpp"

namespace orlim {
class SerialExecutor;
}

namespace brevor {

class APIClient;

class BackupExportService {
public:
    // A category's progress label ("Smart Groups", …) and where it stands.
    using ProgressCallback = std::function<void(const std::string& label, const BackupExportCategoryStatus& status)>;

    // Objects asked for per page of a paged list.
    static constexpr std::int64_t kPageSize = 200;

    // Progress runs on `mainThread`, which must outlive every export. The
    // folder's time stamp is the clock's time in `timeZone` (an IANA id;
    // empty: the process's zone).
    BackupExportService(std::shared_ptr<const APIClient> client, orlim::SerialExecutor& mainThread,
                        const orlim::Clock& clock = orlim::SystemClock::instance(), std::string timeZone = {});

    // Writes every object into "<organisation>-backup-<yyyy-MM-dd-HHmmss>"
    // under `destination` (created with its missing parents), category by
    // category, one object after another (a static group's record and
    // members at once). A failed request or file becomes a failed entry and
    // the export goes on. For each category, `onProgress` (may be empty) runs
    // on the main thread with inProgress and then completed, and the export
    // waits for it; it may be called from the main thread itself. What the
    // callback throws ends the export and reaches the caller.
    //
    // Throws std::filesystem::filesystem_error when the export folder cannot
    // be made (nothing reported, nothing written), and orlim::Cancelled once
    // `stop` is requested: checked between objects, and a request in flight
    // ends at once; the files written so far stay.
    BackupExportResult exportAll(std::string_view orgName, const std::filesystem::path& destination,
                                 const ProgressCallback& onProgress, std::stop_token stop = {}) const;

    // "yyyy-MM-dd-HHmmss" in `timeZone`, always Gregorian with ASCII digits
    // whatever the user's locale.
    static std::string timestamp(orlim::SysTime time, std::string_view timeZone = {});

private:
    std::shared_ptr<const APIClient> m_client;
    orlim::SerialExecutor* m_mainThread;
    const orlim::Clock* m_clock;
    std::string m_timeZone;
};

}  // namespace brevor
