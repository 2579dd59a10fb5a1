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
    const BackupRepository::Ownership ownership = repository.ownership(job.instance);
    if (job.stagingDirectory) {
        const fs::path staging = *job.stagingDirectory / job.instance.slug;
        if (auto state = BackupEngine::resumableStaged(staging, ownership.newest(), &ownership)) {
            return holdsFetchedData(staging / (state->backupID + std::string(BackupFormat::partialSuffix)));
        }
    }
    // Only what the next run resumes is kept: it starts over from any other.
    return ownership.resumable() && holdsFetchedData(repository.partialDirectory(ownership.interrupted().front()));
}

}  // namespace velto
