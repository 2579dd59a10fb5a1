// Where one category of a folder export stands, as its progress callback is
// told: started, or completed with its counts. A plain value; any thread.
#pragma once

namespace brevor {

struct BackupExportCategoryStatus {
    enum class Kind { inProgress, completed };

    static BackupExportCategoryStatus inProgress() { return {}; }
    static BackupExportCategoryStatus completed(int exported, int failed) {
        return {Kind::completed, exported, failed};
    }

    Kind kind = Kind::inProgress;
    // Entries of the category, only for completed.
    int exported = 0;
    int failed = 0;

    bool operator==(const BackupExportCategoryStatus&) const = default;
};

}  // namespace brevor
