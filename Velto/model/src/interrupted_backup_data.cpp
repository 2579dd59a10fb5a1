#include "interrupted_backup_data.hpp"

#include <system_error>

#include <veltocore/archive/backup_format.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/engine/backup_engine.hpp>

namespace velto {

namespace fs = std::filesystem;

namespace {

// Never follows a link: an entry counts only as the file it is.
bool isNonEmptyFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        return false;
    }
    const auto size = fs::file_size(path, error);
    return !error && size > 0;
}

}  // namespace

bool InterruptedBackupData::holdsFetchedData(const fs::path& partialDirectory) {
    if (isNonEmptyFile(partialDirectory / BackupFormat::journalFile)) {
        return true;
    }
    std::error_code error;
    for (fs::directory_iterator it(partialDirectory / BackupFormat::sectionsFolder, error), end; !error && it != end;
         it.increment(error)) {
        // Hidden names are temporaries of a write that never finished.
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".") && name.ends_with(".json") && isNonEmptyFile(it->path())) {
            return true;
        }
    }
    return false;
}

bool InterruptedBackupData::keptFor(const BackupJob& job) {
    const BackupRepository repository(job.root / job.instance.slug);
    std::optional<fs::path> staging;
    if (job.stagingDirectory) staging = *job.stagingDirectory / job.instance.slug;
    // Only what the next run continues is kept: it starts over from any other.
    const std::optional<BackupEngine::Continued> continued =
        BackupEngine::continuedBackup(repository, repository.ownership(job.instance), staging, job.encrypt);
    return continued && holdsFetchedData(continued->folder);
}

}  // namespace velto
