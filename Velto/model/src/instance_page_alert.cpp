/*
 * Builds the alert contents for two cases: a backup requested before the minimum interval has
 * passed, and deleting a backup.
 */
#include "veltomodel/instance_page_alert.hpp"

namespace velto {

InstancePageAlert InstancePageAlert::tooSoon(const std::string& tooSoonText, bool minimumForced) {
    if (minimumForced) {
        // When the organisation forces the minimum, the third field is empty and only "OK" is
        // offered, so there is no way to back up anyway.
        return {"Backup not allowed yet", tooSoonText + " This minimum is set by your organisation.", "", false, "OK"};
    }
    return {"Back up again already?", tooSoonText, "Back Up Anyway", false, "Cancel"};
}

InstancePageAlert InstancePageAlert::deleteBackup(const BackupManifest& manifest) {
    // Only the delete alert sets the boolean field to true.
    return {"Delete this backup?", "Objects and files that other backups still use are kept.",
            "Delete " + manifest.backupID, true, "Cancel"};
}

}  // namespace velto
