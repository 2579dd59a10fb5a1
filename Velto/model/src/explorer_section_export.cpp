/*
 * Supports exporting one section of a backup. It gives a folder name from the section's catalog
 * title, a check that explains why nothing can be exported, and a summary of skipped objects after
 * an export.
 */
#include "veltomodel/explorer_section_export.hpp"

#include <veltocore/catalog/section_catalog.hpp>

namespace velto {

std::string ExplorerSectionExport::folderName(const std::string& sectionID) {
    const auto definition = SectionCatalog::definition(sectionID);
    // Without a catalog definition the raw section ID is used, and either way safeName turns it
    // into a folder name.
    return ObjectExporter::safeName(definition ? definition->title : sectionID);
}

std::optional<std::string> ExplorerSectionExport::unreadable(const BackupReader& reader,
                                                             const std::string& sectionID) {
    if (reader.isLocked()) {
        return "Nothing was exported: this backup is encrypted and no key on this computer opens it.";
    }
    for (const SectionSummary& section : reader.manifest().sections) {
        // This fails only for a section whose summary declares an index that cannot now be loaded;
        // sections without an index pass this check.
        if (section.id == sectionID && section.index && !reader.index(sectionID)) {
            const auto definition = SectionCatalog::definition(sectionID);
            return "Nothing was exported: the list of " + (definition ? definition->title : sectionID) +
                   " in this backup cannot be read. The backup may be incomplete or damaged.";
        }
    }
    return std::nullopt;
}

std::optional<std::string> ExplorerSectionExport::message(const ObjectExporter::SectionExportResult& result) {
    // No message when nothing was skipped, even if nothing was written either.
    if (result.skipped.empty()) return std::nullopt;
    std::string text = "Exported " + std::to_string(result.written) + ". Not exported (" +
                       std::to_string(result.skipped.size()) + "), e.g. packages whose file isn't in the backup: ";
    // At most kNamedSkips names are listed while the count shows every skip. For example, if
    // kNamedSkips were 3 and five were skipped, three names appear followed by an ellipsis.
    for (std::size_t i = 0; i < result.skipped.size() && i < kNamedSkips; ++i) {
        text += (i ? ", " : "") + result.skipped[i];
    }
    if (result.skipped.size() > kNamedSkips) text += " \u2026";
    return text;
}

}  // namespace velto
