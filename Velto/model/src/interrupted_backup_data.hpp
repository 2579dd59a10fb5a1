// Whether an interrupted backup holds anything read from Jamf Pro that the
// next backup would continue from: a finished section's index or an item in
// its journal. A run that failed before it read anything leaves a work folder
// with its bookkeeping alone. Reads file names and sizes only, never a file's
// content. Safe from any thread.
#pragma once

#include <filesystem>

#include <veltocore/engine/backup_job.hpp>

namespace velto {

struct InterruptedBackupData {
    // `partialDirectory`: the work folder of one interrupted backup.
    static bool holdsFetchedData(const std::filesystem::path& partialDirectory);
    // For the interrupted backup the next run of `job` continues
    // (BackupEngine::continuedBackup).
    static bool keptFor(const BackupJob& job);
};

}  // namespace velto
