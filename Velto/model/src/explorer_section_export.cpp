#include "veltomodel/explorer_section_export.hpp"

#include <veltocore/engine/section_catalog.hpp>

namespace velto {

std::string ExplorerSectionExport::folderName(const std::string& sectionID) {
    const auto definition = SectionCatalog::definition(sectionID);
    return ObjectExporter::safeName(definition ? definition->title : sectionID);
}

std::optional<std::string> ExplorerSectionExport::message(const ObjectExporter::SectionExportResult& result) {
    if (result.skipped.empty()) return std::nullopt;
    std::string text = "Exported " + std::to_string(result.written) + ". Not exported (" +
                       std::to_string(result.skipped.size()) + "), e.g. packages whose file isn't in the backup: ";
    for (std::size_t i = 0; i < result.skipped.size() && i < kNamedSkips; ++i) {
        text += (i ? ", " : "") + result.skipped[i];
    }
    if (result.skipped.size() > kNamedSkips) text += " \u2026";
    return text;
}

}  // namespace velto
