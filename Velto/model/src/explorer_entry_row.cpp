/*
 * Builds the display form of one search hit: its change badge, its name, a strike-through for
 * removed entries, an optional caption line and the hit's excerpts.
 */
#include "veltomodel/explorer_entry_row.hpp"

#include <veltocore/catalog/section_catalog.hpp>

namespace velto {

ExplorerEntryRow ExplorerEntryRow::of(const SearchHit& row, bool showSection) {
    const BackupReader::Entry& entry = row.entry;
    ExplorerEntryRow shown;
    shown.badge = ExplorerChangeBadge::of(entry.change());
    shown.name = entry.displayName();
    shown.struckThrough = entry.removed;
    // When sections are shown, the caption is the section's catalog title (or its raw ID), and it
    // takes the place of any error caption.
    if (showSection) {
        const auto definition = SectionCatalog::definition(entry.sectionID);
        shown.detail = Line{definition ? definition->title : entry.sectionID, Line::Style::sectionCaption};
    } else if (entry.error) {
        shown.detail = Line{*entry.error, Line::Style::errorCaption};
    }
    shown.excerpts = row.excerpts;
    return shown;
}

}  // namespace velto
