/*
 * Starts a background export of one section of the current backup into a folder derived from the
 * chosen path, and reports the outcome through exportMessage. The job first checks whether the
 * section can be read at all, then exports it with ObjectExporter. It always ends by returning a
 * continuation closure for the jobs runner. That closure either sets a message or shows the
 * destination folder and any skip summary.
 */
#include <exception>

#include <veltocore/requests/request_outcome.hpp>
#include <veltocore/reading/object_exporter.hpp>

#include "veltomodel/explorer_model.hpp"
#include "veltomodel/explorer_section_export.hpp"

namespace velto {

void ExplorerModel::exportAll(const std::string& sectionID, const std::filesystem::path& chosen) {
    // Copying the shared pointer keeps this reader alive for the whole job, even if the model's
    // reader changes meanwhile.
    const std::shared_ptr<const BackupReader> current = reader.get();
    // With no backup open, nothing is launched and no message is set.
    if (!current) return;
    const std::filesystem::path destination = ExplorerSectionExport::destination(sectionID, chosen);
    m_jobs.launch([this, current, sectionID, destination](std::stop_token) -> BackgroundJobs::Continuation {
        try {
            // A locked backup or an unreadable index lists no objects: an
            // empty folder would look like an export of an empty section.
            if (auto why = ExplorerSectionExport::unreadable(*current, sectionID)) {
                return [this, text = std::move(*why)] { exportMessage.set(text); };
            }
            const auto result = ObjectExporter::exportSection(sectionID, *current, destination);
            // The folder is shown even when a message follows, so a partial export still opens in
            // the file viewer.
            return [this, destination, message = ExplorerSectionExport::message(result)] {
                if (m_environment.opener) m_environment.opener->showItems({destination});
                if (message) exportMessage.set(*message);
            };
        } catch (...) {
            // Every exception, including ones not derived from std::exception, becomes a message
            // instead of escaping the job.
            return [this, text = errorDescription(std::current_exception())] { exportMessage.set(text); };
        }
    });
}

}  // namespace velto
