#include "veltomodel/instance_page_toolbar.hpp"

#include <algorithm>

namespace velto {

using Kind = InstancePageToolbar::Item::Kind;
using RunKind = BackupRun::Status::Kind;

std::vector<InstancePageToolbar::Item> InstancePageToolbar::all() {
    return {
        {Kind::pause, "Pause", "pause.fill", "", true},
        {Kind::resume, "Resume", "play.fill", "", true},
        {Kind::stop, "Stop", "stop.fill", "Stop now; the next backup continues where this one stopped", true},
        {Kind::backUpNow, "Back Up Now", "arrow.down.doc", "", true},
        {Kind::simulate, "Simulate", "testtube.2",
         "Check what a backup would do — reads Jamf Pro, writes nothing into the backup folder, downloads no files",
         true},
        {Kind::explore, "Explore", "rectangle.and.text.magnifyingglass", "Browse the newest backup in readable form",
         true},
        {Kind::schedule, "Schedule…", "calendar.badge.clock", "", true},
        {Kind::showInFinder, "Show in Finder", "folder", "", true},
    };
}

std::vector<InstancePageToolbar::Item> InstancePageToolbar::items(const std::optional<RunKind>& runStatus,
                                                                  bool allowBackups, bool browseOnly,
                                                                  bool hasBackups) {
    const bool active = runStatus && (*runStatus == RunKind::connecting || *runStatus == RunKind::running ||
                                      *runStatus == RunKind::paused);
    std::vector<Item> shown;
    for (Item item : all()) {
        bool show = true;
        switch (item.kind) {
            case Kind::pause:
                show = active && *runStatus != RunKind::paused;
                item.enabled = !(active && *runStatus == RunKind::connecting);
                break;
            case Kind::resume: show = active && *runStatus == RunKind::paused; break;
            case Kind::stop: show = active; break;
            case Kind::backUpNow:
            case Kind::simulate:
                show = !active && allowBackups;
                item.enabled = !browseOnly;
                break;
            case Kind::explore: item.enabled = hasBackups; break;
            case Kind::schedule:
                show = allowBackups;
                item.enabled = !browseOnly;
                break;
            case Kind::showInFinder: break;
        }
        if (show) {
            shown.push_back(std::move(item));
        }
    }
    return shown;
}

}  // namespace velto
