/*
 * Drives a one-off download of a file missing from a backup, fetched from the instance to a
 * destination the user chooses. check decides whether the download may be offered, start launches
 * it through the run service, and cancel asks it to stop. Byte counts reach the observable
 * progress value through an ExplorerDownloadProgress that coalesces reports onto the main thread.
 * A Shared record links the transfer to this object, and clearing its owner on destruction makes a
 * late completion do nothing.
 */
#include "veltomodel/explorer_download_flow.hpp"

#include <algorithm>
#include <variant>

#include <kelvar/managed_config_keys.hpp>
#include <orlim/byte_count.hpp>
#include <orlim/cancellation.hpp>
#include <veltocore/requests/request_outcome.hpp>
#include <veltocore/reading/object_exporter.hpp>

namespace velto {

// What the transfer's threads share with the main thread. `owner` is read
// and cleared on the main thread only.
struct ExplorerDownloadFlow::Shared {
    ExplorerDownloadFlow* owner = nullptr;  // cleared when the owner goes
    std::stop_source stop;
    std::shared_ptr<ExplorerDownloadProgress> progress;
};

namespace {

// Gives the not-in-backup details when the offer carries them, otherwise null. It is used here for
// their optional size.
const ObjectExport::NotInBackup* missing(const ObjectExport& offer) {
    return std::get_if<ObjectExport::NotInBackup>(&offer.content);
}

}  // namespace

std::string ExplorerDownloadFlow::Progress::headline() const { return "Downloading " + fileName; }

double ExplorerDownloadFlow::Progress::fraction() const {
    if (!determinate()) return 0;
    // Bytes beyond the expected size are clamped, so the fraction never exceeds 1. For example,
    // 150 of 100 gives 1.0.
    return static_cast<double>(std::min(bytes, *expected)) / static_cast<double>(*expected);
}

std::string ExplorerDownloadFlow::Progress::caption() const {
    std::string text = orlim::formatByteCount(bytes);
    // Without an expected size the caption shows only the bytes so far.
    if (expected) text += " of " + orlim::formatByteCount(*expected);
    return text;
}

ExplorerDownloadFlow::ExplorerDownloadFlow(AppModel& model, MainThread& mainThread, std::string slug,
                                   std::shared_ptr<const BackupReader> reader)
    : m_model(model), m_mainThread(mainThread), m_slug(std::move(slug)), m_reader(std::move(reader)) {}

ExplorerDownloadFlow::~ExplorerDownloadFlow() {
    if (m_current) {
        m_current->owner = nullptr;
        m_current->progress->stop();
        m_current->stop.request_stop();
    }
}

ExplorerDownloadFlow::Check ExplorerDownloadFlow::check(const ObjectExport& offer) const {
    // The managed allowBackups setting is checked before the instance, so a device that is not
    // allowed gets that refusal even when the instance is set up.
    if (!m_model.settings().config().get(kelvar::ManagedConfigKeys::allowBackups)) {
        return {false, offer.fileName + " is not in this backup, and this Mac is not allowed to read from Jamf Pro."};
    }
    if (!instance()) {
        return {false, offer.fileName +
                           " is not in this backup. To download it from Jamf Pro, set this instance up on this Mac "
                           "first."};
    }
    return {true, question(offer)};
}

std::string ExplorerDownloadFlow::question(const ObjectExport& offer) {
    std::string text = offer.fileName;
    // The size is added only when it is known.
    if (const auto* file = missing(offer); file && file->size) {
        text += " (" + orlim::formatByteCount(*file->size) + ")";
    }
    return text +
           " is not in this backup \u2014 package files were switched off, not reachable, or failed. Velto can "
           "download it now from the distribution point (read-only) and save it where you choose. It is not "
           "added to the backup.";
}

std::string ExplorerDownloadFlow::suggestedName(const ObjectExport& offer) {
    return ObjectExporter::safeName(offer.fileName);
}

std::optional<InstanceConfig> ExplorerDownloadFlow::instance() const {
    // Finds the instance by its descriptor's slug. The first match wins and is returned as a copy.
    for (const InstanceConfig& config : *m_model.instanceService().instances) {
        if (config.descriptor().slug == m_slug) return config;
    }
    return std::nullopt;
}

bool ExplorerDownloadFlow::start(const ObjectExport& offer, const std::filesystem::path& destination, Done done) {
    const std::optional<InstanceConfig> config = instance();
    // Refuses when the instance is not set up here or a transfer is already running, so there is
    // at most one transfer at a time.
    if (!config || m_current) return false;
    Progress started{offer.fileName, 0, std::nullopt, false};
    // expected stays unset when the offer carries no size.
    if (const auto* file = missing(offer)) started.expected = file->size;

    auto shared = std::make_shared<Shared>();
    shared->owner = this;
    // m_current is set before anything is shown, so from here on cancel and the destructor can
    // reach this transfer.
    m_current = shared;
    progress.set(started);

    // Byte counts are applied on the main thread and change only a progress value still shown, so
    // a late update after completion adds nothing back.
    shared->progress = ExplorerDownloadProgress::make(m_mainThread, [this](std::int64_t bytes) {
        progress.modify([&](std::optional<Progress>& shown) {
            if (shown) shown->bytes = bytes;
        });
    });
    auto onProgress = [counter = shared->progress](std::int64_t bytes) { counter->report(bytes); };
    auto onDone = [shared, destination, done = std::move(done)](std::optional<FileHasher::Digests>,
                                                                  std::exception_ptr error) {
        // Does nothing once the owner is gone or a newer transfer has replaced this one.
        ExplorerDownloadFlow* owner = shared->owner;
        if (!owner || owner->m_current != shared) return;
        // Stops the counter before the visible progress is cleared, so a queued update is not
        // applied afterwards.
        shared->progress->stop();
        owner->m_current.reset();
        owner->progress.set(std::nullopt);
        // Success is assumed unless an error came. A Cancelled error maps to cancelled, and any
        // other error to failed with a message.
        Outcome outcome{Outcome::Kind::succeeded, destination, {}};
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const orlim::Cancelled&) {
                outcome.kind = Outcome::Kind::cancelled;
            } catch (...) {
                outcome.kind = Outcome::Kind::failed;
                outcome.message = kFailedPrefix + errorDescription(error);
            }
        }
        // done runs after the flow's state is cleared, so it may start another download.
        if (done) done(outcome);
    };
    m_model.runService().downloadPackage(offer.fileName, *config, m_reader, destination, std::move(onProgress),
                            std::move(onDone), shared->stop.get_token());
    return true;
}

void ExplorerDownloadFlow::cancel() {
    if (!m_current) return;
    // Only requests the stop; the transfer still ends through onDone, which clears the progress.
    // Until then the shown progress is marked as cancelling.
    m_current->stop.request_stop();
    progress.modify([](std::optional<Progress>& shown) {
        if (shown) shown->cancelling = true;
    });
}

}  // namespace velto
