// Fetching one package file from its sources into the store.
#include <chrono>
#include <memory>

#include <orlim/cancellation.hpp>
#include <orlim/clock.hpp>
#include <orlim/http/url_encoding.hpp>
#include <orlim/json.hpp>
#include <orlim/locked.hpp>

#include "packages/download_url.hpp"
#include "veltocore/archive/json_tree.hpp"
#include "veltocore/audit/audit_entry.hpp"
#include "veltocore/engine/request_outcome.hpp"
#include "veltocore/packages/download_error.hpp"
#include "veltocore/packages/file_section.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

using AuditTarget = orlim::Locked<std::optional<std::string>>;

// Joins the parts of an audit entry's detail.
constexpr const char* kSeparator = " \u00B7 ";
// Idle timeout of each request built here. FileDownloader::attemptDownload() sets its own idle
// timeout on the requests it sends.
constexpr std::chrono::seconds kRequestTimeout{60};

orlim::HttpRequest getRequest(std::string url) {
    orlim::HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = kRequestTimeout;
    return request;
}

// The separator goes only between texts; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

}  // namespace

// Tries the sources in order and returns the item of the first source whose file lands in the
// store. Each try is audited, whether it succeeds or not. When all of them fail, a noSource error
// lists every failure.
IndexItem FileSection::fetch(const Target& target, const ListEntry& entry, const std::vector<Source>& sources,
                             std::stop_token stop) const {
    // One partial file per file name, shared by all sources of this fetch.
    const fs::path partial = partialFile(context.store, target.fileName);

    IndexItem item;
    item.id = entry.id;
    item.name = entry.name;
    FileRef file;
    file.fileName = target.fileName;
    file.jamfHash = target.jamfHash();

    // With no source, the item is marked unavailable and keeps the size the records gave.
    if (sources.empty()) {
        file.size = target.size;
        file.status = FileRef::Status::unavailable;
        file.message = kUnavailableMessage;
        item.file = std::move(file);
        return item;
    }

    // Negative deltas take back bytes that were counted for a download that is thrown away.
    const auto progress = [this](std::int64_t delta) {
        if (context.bytes) context.bytes->withLock([delta](std::int64_t& bytes) { bytes += delta; });
        if (context.onEvent) context.onEvent(BackupEvent::BytesTransferred{delta});
    };
    const auto record = [this](AuditEntry entry) {
        if (context.audit) context.audit->record(entry);
    };

    std::vector<std::string> failures;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        // Filled in by the request builder once the address is known; until then, audit entries
        // name source.label().
        const auto auditTarget = std::make_shared<AuditTarget>();
        const auto started = std::chrono::steady_clock::now();
        const auto auditEntry = [&](std::string outcome) {
            AuditEntry entry;
            entry.time = orlim::SystemClock::instance().now();
            entry.kind = AuditEntry::Kind::download;
            entry.method = source.method();
            entry.target = auditTarget->value().value_or(source.label());
            entry.outcome = std::move(outcome);
            entry.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            return entry;
        };

        // Whether any download of this attempt went on from bytes already in
        // the partial file: only then can the file be a splice of two
        // different contents.
        bool resumed = false;
        const auto download = [&]() -> void {
            FileDownloader::MakeRequest makeRequest;
            if (std::holds_alternative<Source::Jcds>(source.place)) {
                // This builder runs for every attempt, so each retry asks the API for a fresh
                // address. A missing or non-http address throws noSource, which is not retried.
                makeRequest = [this, &target, auditTarget](std::stop_token token) {
                    const std::string body = context.pipeline->get(
                        "api/v1/jcds/files/" + orlim::encodePathSegment(target.fileName), {}, token);
                    const auto json = orlim::tryParseJson(body);
                    const auto uri = json ? JSONTree(*json)["uri"].string() : std::nullopt;
                    if (!uri || !downloadurl::isHttpURL(*uri)) {
                        throw DownloadError::noSource("JCDS returned no download URL");
                    }
                    auditTarget->setValue(AuditLog::redact(*uri));
                    return getRequest(*uri);
                };
            } else {
                const auto& http = std::get<Source::Http>(source.place);
                // When appendingPath() gives nothing, this source ends at once.
                const auto url =
                    orlim::appendingPath(http.base, "Packages/" + orlim::encodePathSegment(target.fileName));
                if (!url) throw DownloadError::noSource("Not an http or https address");
                auditTarget->setValue(AuditLog::redact(*url));
                makeRequest = [url = *url](std::stop_token) { return getRequest(url); };
            }
            context.downloader.download(
                partial,
                [&](std::stop_token token) {
                    // This is checked at every attempt, so a retry that resumes inside the
                    // downloader also marks the fetch as resumed.
                    if (FileDownloader::size(partial) > 0) resumed = true;
                    return makeRequest(token);
                },
                progress, stop);
        };

        std::exception_ptr error;
        try {
            // A mounted share is copied whole over a freshly removed partial file, with no resume,
            // and counted as one progress step.
            if (const auto* mount = std::get_if<Source::Mount>(&source.place)) {
                std::error_code ignored;
                fs::remove(partial, ignored);
                fs::create_directories(partial.parent_path());
                context.downloader.gate()->wait(stop);
                fs::copy_file(mount->file, partial, fs::copy_options::overwrite_existing);
                progress(FileDownloader::size(partial));
            } else {
                download();
            }

            auto digests = FileHasher::digests(partial, FileHasher::defaultChunkSize);
            auto verified = verify(target, digests);
            // verified is optional, so only an explicit mismatch triggers this, not a missing
            // hash. The second download starts from an empty file, and its result stands whatever
            // it is.
            if (verified == false && resumed) {
                // Part of the file may predate a change on the server; only
                // a whole new download can tell a real mismatch from a splice.
                progress(-FileDownloader::size(partial));
                fs::remove(partial);
                resumed = false;
                download();
                digests = FileHasher::digests(partial, FileHasher::defaultChunkSize);
                verified = verify(target, digests);
            }

            AuditEntry ok = auditEntry("ok");
            // Status 200 is recorded for every success, including a copy from a mount.
            ok.status = 200;
            ok.bytes = digests.size;
            ok.detail = entry.id;
            // With no hash to check, the detail is just the entry ID.
            if (verified) *ok.detail += std::string(kSeparator) + (*verified ? "hash verified" : "hash differs from Jamf Pro");
            record(ok);

            // The file joins the store only after the success has been audited.
            context.store.adoptFile(partial, digests.sha256);

            file.sha256 = digests.sha256;
            file.size = digests.size;
            file.source = source.label();
            file.status = FileRef::Status::downloaded;
            file.jamfHashVerified = verified;
            if (verified == false) file.message = kHashDiffersMessage;
            item.file = std::move(file);
            return item;
        } catch (...) {
            error = std::current_exception();
        }

        const auto description = AuditEntry::describe(error);
        // The run's stop wins over the source's own error, so a failure caused by stopping is not
        // counted against the source.
        const bool cancelled =
            stop.stop_requested() || RequestOutcome::classify(error).kind == RequestOutcome::Kind::cancelled;
        AuditEntry failed = auditEntry(cancelled ? "cancelled" : description.outcome);
        failed.status = description.status;
        failed.detail = entry.id + kSeparator + errorDescription(error);
        record(failed);
        if (cancelled) {
            // The partial file stays for the next run to resume.
            if (RequestOutcome::classify(error).kind == RequestOutcome::Kind::cancelled) std::rethrow_exception(error);
            throw orlim::Cancelled();
        }

        failures.push_back(source.label() + ": " + errorDescription(error));
        // Between sources, the partial file is removed so the next source does not resume from
        // another source's bytes. After the last source, it stays.
        if (i + 1 < sources.size()) {
            std::error_code ignored;
            fs::remove(partial, ignored);
        }
    }
    // Reached only when every source failed; each failure appears as "label: error", joined by ";
    // ".
    throw DownloadError::noSource(joined(failures, "; "));
}

}  // namespace velto
