/*
 * Decides which toolbar items an instance page shows, and which of them are enabled, from the run
 * status and the policy flags. all lists the eight items in display order, each enabled by
 * default. items filters and adjusts copies of those items, so the display order is kept.
 */
#include "veltomodel/instance_page_toolbar.hpp"

#include <algorithm>

namespace velto {

using ToolbarKind = InstancePageToolbar::Item::Kind;
using RunKind = BackupRun::Status::Kind;

std::vector<InstancePageToolbar::Item> InstancePageToolbar::all() {
    return {
        {ToolbarKind::pause, "Pause", "pause.fill", "", true},
        {ToolbarKind::resume, "Resume", "play.fill", "", true},
        {ToolbarKind::stop, "Stop", "stop.fill", "Stop now; the next backup continues where this one stopped", true},
        {ToolbarKind::backUpNow, "Back Up Now", "arrow.down.doc", "", true},
        {ToolbarKind::simulate, "Simulate", "testtube.2",
         "Check what a backup would do — reads Jamf Pro, writes nothing into the backup folder, downloads no files",
         true},
        {ToolbarKind::explore, "Explore", "rectangle.and.text.magnifyingglass", "Browse the newest backup in readable form",
         true},
        {ToolbarKind::schedule, "Schedule…", "calendar.badge.clock", "", true},
        {ToolbarKind::showInFinder, "Show in Finder", "folder", "", true},
    };
}

std::vector<InstancePageToolbar::Item> InstancePageToolbar::items(const std::optional<RunKind>& runStatus,
                                                                  bool allowBackups, bool browseOnly,
                                                                  bool hasBackups) {
    // Connecting, running and paused count as active. Any other status, or no status, counts as
    // idle.
    const bool active = runStatus && (*runStatus == RunKind::connecting || *runStatus == RunKind::running ||
                                      *runStatus == RunKind::paused);
    std::vector<Item> shown;
    for (Item item : all()) {
        bool show = true;
        switch (item.kind) {
            case ToolbarKind::pause:
                // Pause shows while connecting or running but is disabled while connecting.
                // Example: with status running, pause is shown and enabled and resume is hidden.
                show = active && *runStatus != RunKind::paused;
                item.enabled = !(active && *runStatus == RunKind::connecting);
                break;
            case ToolbarKind::resume: show = active && *runStatus == RunKind::paused; break;
            case ToolbarKind::stop: show = active; break;
            case ToolbarKind::backUpNow:
            case ToolbarKind::simulate:
                // Backing up and simulating are offered only when idle and allowed. Browse-only
                // shows them disabled rather than hiding them.
                show = !active && allowBackups;
                item.enabled = !browseOnly;
                break;
            // Explore is always shown, and enabled only when at least one backup exists.
            case ToolbarKind::explore: item.enabled = hasBackups; break;
            case ToolbarKind::schedule:
                show = allowBackups;
                item.enabled = !browseOnly;
                break;
            // The folder item is always shown and enabled.
            case ToolbarKind::showInFinder: break;
        }
        if (show) {
            shown.push_back(std::move(item));
        }
    }
    return shown;
}

}  // namespace velto
