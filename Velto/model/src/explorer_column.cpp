/*
 * Derives from the explorer model's current state what the entry column should show. That covers
 * which filter controls appear, whether an export-all action is offered, and which content or
 * placeholder fills the list area. of reads the model once and returns a plain value, and nothing
 * is kept between calls.
 */
#include "veltomodel/explorer_column.hpp"

#include <veltocore/reading/object_exporter.hpp>

namespace velto {

std::string ExplorerColumn::exportHelp(const std::string& sectionID) {
    return ObjectExporter::hasNativeExport(sectionID)
               ? "Save every object of this section (profiles as .mobileconfig, scripts as files, packages if in the "
                 "backup)"
               : "Save every object of this section as JSON";
}

ExplorerColumn ExplorerColumn::of(const ExplorerModel& model) {
    ExplorerColumn column;
    const bool searching = model.isSearching();
    const auto& pane = model.pane.get();
    const bool overview = pane && pane->kind == ExplorerPane::Kind::overview;
    const bool changes = pane && pane->kind == ExplorerPane::Kind::changes;
    // The filter bar is hidden only on the overview pane outside a search. The section filter and
    // section captions appear only while searching or on the changes pane.
    column.filterBar = searching || !overview;
    column.sectionFilter = searching || changes;
    column.showSection = searching || changes;
    // Export-all is offered only for a single-section pane, outside a search, once a reader has
    // loaded.
    if (pane && pane->kind == ExplorerPane::Kind::section && !searching && model.reader.get()) {
        column.exportAll = ExportAll{pane->sectionID, exportHelp(pane->sectionID)};
    }

    // The branches are checked in order. Loading wins over everything, and an empty locked backup
    // shows the encrypted placeholder before the no-matches or nothing-here ones.
    if (model.loading.get()) {
        column.content = Content::progress;
        const auto& progress = model.progress.get();
        // Without a positive total the progress stays indeterminate and no text is set. With 40 of
        // 200 the text reads "Searching 40 of 200 objects…".
        if (progress && progress->total > 0) {
            column.determinate = progress;
            column.progressText = "Searching " + std::to_string(progress->done) + " of " +
                                  std::to_string(progress->total) + " objects\u2026";
        }
    } else if (!searching && overview) {
        column.content = Content::chooseSection;
        column.placeholder = Placeholder{"Choose a section", "sidebar.left",
                                         "Or search all sections \u2014 by name, or switch to Contents to search "
                                         "inside scripts, profiles and every other field."};
    } else if (model.visibleCount() == 0 && model.isLocked()) {
        column.content = Content::encrypted;
        column.placeholder =
            Placeholder{"Encrypted", "lock.fill", "The organisation key is not installed on this Mac."};
    } else if (model.visibleCount() > 0) {
        column.content = Content::list;
    } else if (searching) {
        column.content = Content::noMatches;
        column.placeholder = Placeholder{"No matches", "magnifyingglass", ""};
    } else {
        column.content = Content::nothingHere;
        column.placeholder = Placeholder{"Nothing here", "magnifyingglass", ""};
    }
    return column;
}

}  // namespace velto
