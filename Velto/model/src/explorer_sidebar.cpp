/*
 * Builds the explorer sidebar from an optional backup reader. A top group holds Overview and, when
 * the backup was compared with a parent, All changes with a change count. Section rows follow,
 * grouped in a fixed group order, each carrying a mark derived from its section summary. With no
 * reader only the top group with Overview is returned.
 */
#include "veltomodel/explorer_sidebar.hpp"

namespace velto {

std::int64_t ExplorerSidebar::changeCount(const BackupManifest& manifest) {
    std::int64_t sum = 0;
    for (const SectionSummary& summary : manifest.sections) {
        // Every section counts, failed ones included, and new, changed and removed entries are
        // summed alike.
        sum += summary.counts.new_ + summary.counts.changed + summary.counts.removed;
    }
    return sum;
}

ExplorerSidebar::Mark ExplorerSidebar::mark(const SectionSummary& summary) {
    using Status = SectionSummary::Status;
    // notPermitted, notAvailable and failed sections get a mark without a count; every other
    // status falls through to a count mark.
    switch (summary.status) {
        case Status::notPermitted:
            return {Mark::Kind::lock, "The API client has no privilege for this section", false, 0};
        case Status::notAvailable: return {Mark::Kind::notAvailable, "Not available on this Jamf Pro", false, 0};
        case Status::failed: return {Mark::Kind::failed, summary.message.value_or("Failed"), false, 0};
        default: break;
    }
    const ChangeCounts& counts = summary.counts;
    // For example, new 0, changed 2 and removed 1 sum to 3, so the row is flagged as changed; the
    // badge shows counts.total either way.
    const bool changed = counts.new_ + counts.changed + counts.removed >= 1;
    return {Mark::Kind::count, changed ? "Changed since the previous backup" : "", changed, counts.total};
}

ExplorerSidebar ExplorerSidebar::of(const BackupReader* reader) {
    ExplorerSidebar sidebar;
    Group top;
    top.rows.push_back(Row{ExplorerPane::overview(), "Overview", "info.circle", std::nullopt, std::nullopt});
    // All changes appears only for a backup with a parent; a zero change count gives no badge
    // rather than a "0".
    if (reader && reader->manifest().parentBackupID) {
        const std::int64_t count = changeCount(reader->manifest());
        top.rows.push_back(Row{ExplorerPane::changes(), "All changes", "arrow.triangle.2.circlepath",
                               count == 0 ? std::nullopt : std::optional(count), std::nullopt});
    }
    sidebar.groups.push_back(std::move(top));
    if (!reader) return sidebar;

    const std::vector<BackupReader::Section> sections = reader->sections();
    // Groups appear in this order only, so a section whose group is not in the list gets no row;
    // groups with no sections are dropped.
    for (const SectionDefinition::Group group :
         {SectionDefinition::Group::devices, SectionDefinition::Group::configuration, SectionDefinition::Group::groups,
          SectionDefinition::Group::content, SectionDefinition::Group::secondary}) {
        Group shown;
        shown.header = std::string(SectionDefinition::rawValue(group));
        for (const BackupReader::Section& section : sections) {
            if (section.group != group) continue;
            shown.rows.push_back(
                Row{ExplorerPane::section(section.id()), section.title(), "", std::nullopt, mark(section.summary)});
        }
        if (!shown.rows.empty()) sidebar.groups.push_back(std::move(shown));
    }
    return sidebar;
}

}  // namespace velto
