// What the main window's sidebar lists, derived from the model each time it
// is drawn: the configured instances, then those found only in the backup
// folder, with the run indicator of each configured one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <orlim/uuid.hpp>

namespace velto {

class AppModel;

struct SidebarRow {
    enum class Indicator { none, paused, progress };

    orlim::Uuid id;
    std::string title;
    std::string subtitle;
    std::string helpText;
    bool managed = false;
    bool configured = true;  // false: found only in the backup folder
    Indicator indicator = Indicator::none;
    double fraction = 0;  // of a progress indicator, 0…1

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

struct SidebarSection {
    std::string title;
    std::vector<SidebarRow> rows;

    friend bool operator==(const SidebarSection&, const SidebarSection&) = default;
};

// "Jamf Pro instances" always; "In the backup folder" only when it has rows.
std::vector<SidebarSection> sidebarSections(const AppModel& model);

// What the detail column shows for the current selection.
struct DetailChoice {
    enum class Kind { empty, instance, browseOnly };
    Kind kind = Kind::empty;
    orlim::Uuid id;
};
DetailChoice detailChoice(const AppModel& model);

}  // namespace velto
