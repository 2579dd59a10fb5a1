/*
 * Saves one export offer to a chosen file on a background worker and reports back through a
 * callback. Offers that are not in the backup are refused at once with invalid_argument. Any other
 * offer is written in the job, and any exception there becomes an error text in the outcome.
 */
#include "veltomodel/object_detail_export.hpp"

#include <stdexcept>
#include <variant>

#include <veltocore/requests/request_outcome.hpp>
#include <veltocore/reading/object_exporter.hpp>

namespace velto {

ObjectDetailExport::ObjectDetailExport(MainThread& mainThread)
    : m_worker(mainThread, BackgroundJobs::OnDestruction::detach) {}

void ObjectDetailExport::save(std::shared_ptr<const ObjectExport> offer, std::filesystem::path destination,
                              Done done) {
    // Refused before any job is launched, so done is never called for such an offer.
    if (std::holds_alternative<ObjectExport::NotInBackup>(offer->content)) {
        throw std::invalid_argument(offer->fileName + " is not in this backup");
    }
    m_worker.launch([offer = std::move(offer), destination = std::move(destination),
                  done = std::move(done)](std::stop_token) -> BackgroundJobs::Continuation {
        Outcome outcome{destination, std::nullopt};
        try {
            ObjectExporter::write(*offer, destination);
        } catch (...) {
            outcome.error = errorDescription(std::current_exception());
        }
        // The continuation carries destination and error to done, whether or not the write
        // succeeded.
        return [done, outcome = std::move(outcome)] { done(outcome); };
    });
}

}  // namespace velto
