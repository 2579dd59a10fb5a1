// The two questions an instance page asks: whether to back up before the
// minimum time has passed, and whether to delete a backup. Plain values;
// any thread.
#pragma once

#include <string>

#include <veltocore/archive/backup_manifest.hpp>

namespace velto {

struct InstancePageAlert {
    std::string title;
    std::string message;
    std::string accept;  // empty: the alert only closes
    bool destructive = false;
    std::string cancel;

    // `minimumForced`: the organisation sets MinimumHoursBetweenBackups,
    // so the start is refused rather than asked.
    static InstancePageAlert tooSoon(const std::string& tooSoonText, bool minimumForced);
    static InstancePageAlert deleteBackup(const BackupManifest& manifest);

    friend bool operator==(const InstancePageAlert&, const InstancePageAlert&) = default;
};

}  // namespace velto
