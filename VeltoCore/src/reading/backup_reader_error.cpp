/*
 * Builds the error for a backup folder whose manifest names a different backup.
 */
#include "veltocore/reading/backup_reader_error.hpp"

namespace velto {

BackupReaderError BackupReaderError::manifestMismatch(const std::string& folder, const std::string& claimed) {
    return BackupReaderError(Kind::manifestMismatch,
                             "The manifest in backup folder " + folder + " belongs to backup " + claimed + ".");
}

}  // namespace velto
