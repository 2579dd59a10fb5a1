// Everything an instance page shows at one moment: the header, the notes,
// the browse-only box, the scheduled runs, the backup rows and the toolbar,
// worked out by InstancePageState from what it read, the instance's run,
// the schedules and the settings. The page only places it. A plain value;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <veltocore/instances/scheduled_run.hpp>

#include "veltomodel/instance_page_backup_row.hpp"
#include "veltomodel/instance_page_header.hpp"
#include "veltomodel/instance_page_notes.hpp"
#include "veltomodel/instance_page_toolbar.hpp"

namespace velto {

struct InstancePageContent {
    // One line of the "Scheduled" box.
    struct ScheduleLine {
        ScheduledRun run;
        std::string text;  // the complete date with a shortened time
        friend bool operator==(const ScheduleLine&, const ScheduleLine&) = default;
    };

    InstancePageHeader header;
    std::optional<InstancePageNotes::Note> viewOnlyNote;
    std::optional<InstancePageNotes::BrowseOnlyBox> browseOnlyBox;
    std::optional<InstancePageNotes::Note> lockNote;
    std::vector<InstancePageNotes::Note> encryptionNotes;  // at most two
    std::optional<InstancePageNotes::Note> interruptedNote;
    std::vector<ScheduleLine> schedules;  // none: the box is hidden
    std::vector<InstancePageBackupRow> backups;  // newest first
    std::vector<InstancePageToolbar::Item> toolbar;  // the items shown, in order

    friend bool operator==(const InstancePageContent&, const InstancePageContent&) = default;
};

}  // namespace velto
