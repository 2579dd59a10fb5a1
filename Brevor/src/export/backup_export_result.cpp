/*
 * Reports on a finished backup export from its entries: the export succeeded when no entry failed,
 * and the summary counts exported and failed entries.
 */
#include "brevor/export/backup_export_result.hpp"

#include <algorithm>

namespace brevor {

bool BackupExportResult::succeeded() const {
    return std::none_of(entries.begin(), entries.end(),
                        [](const Entry& entry) { return entry.outcome.kind == Outcome::Kind::failed; });
}

std::string BackupExportResult::summary() const {
    if (entries.empty()) return "Nothing to export";
    const auto failed = std::count_if(entries.begin(), entries.end(),
                                      [](const Entry& entry) { return entry.outcome.kind == Outcome::Kind::failed; });
    // Every entry whose outcome is not failed counts as exported. For example, 5 entries with 2
    // failed give "3 exported, 2 failed".
    const auto exported = static_cast<std::ptrdiff_t>(entries.size()) - failed;
    std::string text = std::to_string(exported) + " exported";
    if (failed > 0) text += ", " + std::to_string(failed) + " failed";
    return text;
}

}  // namespace brevor
