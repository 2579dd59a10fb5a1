// Which actions an instance page's toolbar offers, in order, and whether
// each one can be used: the run controls while a run is active, else Back
// Up Now and Simulate where backups are allowed; then Explore, Schedule…
// and Show in Finder. A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "veltomodel/backup_run.hpp"

namespace velto {

struct InstancePageToolbar {
    struct Item {
        enum class Kind { pause, resume, stop, backUpNow, simulate, explore, schedule, showInFinder };
        Kind kind;
        std::string title;
        std::string symbol;
        std::string helpText;
        bool enabled = true;
        friend bool operator==(const Item&, const Item&) = default;
    };

    // The shown items in toolbar order. `runStatus`: the status of the
    // instance's run, none without a run.
    static std::vector<Item> items(const std::optional<BackupRun::Status::Kind>& runStatus, bool allowBackups,
                                   bool browseOnly, bool hasBackups);
    // Every item the toolbar can show, enabled, in toolbar order.
    static std::vector<Item> all();
};

}  // namespace velto
