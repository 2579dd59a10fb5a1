// Fetching one package file from its sources into the store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include <orlim/cancellation.hpp>
#include <orlim/clock.hpp>
#include <orlim/file_io.hpp>
#include <orlim/fs/folder_beneath.hpp>
#include <orlim/fs/write_all.hpp>
#include <orlim/http/url_encoding.hpp>
#include <orlim/json.hpp>
#include <orlim/locked.hpp>

#include "packages/download_url.hpp"
#include "archive/json_tree.hpp"
#include "requests/failure_description.hpp"
#include "veltocore/audit/audit_entry.hpp"
#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/requests/download_error.hpp"
#include "archive/instance_files.hpp"
#include "engine/file_section.hpp"
#include "engine/section_failure.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

using AuditTarget = orlim::Locked<std::optional<std::string>>;
using Source = FileSection::Source;
using Target = FileSection::Target;

constexpr const char* kSeparator = " \u00B7 ";
constexpr std::chrono::seconds kRequestTimeout{60};

orlim::HttpRequest getRequest(std::string url) {
    orlim::HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = kRequestTimeout;
    return request;
}

// Whether the target records a hash of a type verify() knows, which will
// tell whether a file's bytes are the package's.
bool hashCanVouch(const Target& target) {
    return FileSection::verify(target, FileHasher::Digests{}).has_value();
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

// One source's try at one target: brings the file into the partial file,
// checks it against the hash Jamf Pro records, adopts it into the store and
// writes the try's audit entry.
class SourceAttempt {
public:
    SourceAttempt(const FileSection& section, const Target& target, const Source& source, std::stop_token stop)
        : m_context(section.context),
          m_target(target),
          m_source(source),
          m_partial(FileSection::partialFile(section.context.store, target.fileName)),
          m_stop(std::move(stop)) {}

    // The stored file's reference. Throws what bringing, hashing or adopting
    // the file throws.
    FileRef run(const ListEntry& entry) {
        bring();
        // Hashed and adopted through the descriptor the file was written
        // through: what is stored is exactly what was downloaded, whatever
        // took the partial file's name meanwhile.
        auto digests = FileHasher::digests(m_file.get(), m_partial, FileHasher::defaultChunkSize);
        auto verified = FileSection::verify(m_target, digests);
        if (verified == false && m_resumed) {
            // Part of the file may predate a change on the server; only
            // a whole new download can tell a real mismatch from a splice.
            progress(-FileDownloader::size(m_file.get()));
            m_resumed = false;
            startAfresh();
            download();
            digests = FileHasher::digests(m_file.get(), m_partial, FileHasher::defaultChunkSize);
            verified = FileSection::verify(m_target, digests);
        }
        recordSuccess(entry, digests.size, verified);
        m_context.store.adoptFile(m_folder.get(), partialName(), m_file.get(), m_partial, digests.sha256);

        FileRef file;
        file.fileName = m_target.fileName;
        file.jamfHash = m_target.jamfHash();
        file.sha256 = digests.sha256;
        file.size = digests.size;
        file.source = m_source.label();
        file.status = FileRef::Status::downloaded;
        file.jamfHashVerified = verified;
        if (verified == false) file.message = FileSection::kHashDiffersMessage;
        return file;
    }

    // Writes the audit entry of a failed try. A cancellation is thrown on
    // (the partial file stays for the next run to resume); otherwise the
    // failure's description for the list of all sources is returned.
    std::string fail(const ListEntry& entry, const std::exception_ptr& error) const {
        const auto description = describeFailure(error);
        const bool errorIsCancellation = RequestOutcome::classify(error).kind == RequestOutcome::Kind::cancelled;
        const bool cancelled = m_stop.stop_requested() || errorIsCancellation;
        AuditEntry failed = auditEntry(cancelled ? "cancelled" : description.outcome);
        failed.status = description.status;
        failed.detail = entry.id + kSeparator + errorDescription(error);
        record(failed);
        if (cancelled) {
            if (errorIsCancellation) std::rethrow_exception(error);
            throw orlim::Cancelled();
        }
        return m_source.label() + ": " + errorDescription(error);
    }

    // Removes a failed try's partial file from the folder it was written in;
    // one that stays is resumed and checked by the next try.
    void discardPartial() const noexcept {
        if (m_folder.valid()) ::unlinkat(m_folder.get(), partialName().c_str(), 0);
    }

private:
    void bring() {
        // The partial file is written only in a downloads folder reached
        // without a link from the folder it belongs to.
        const ObjectStore& store = m_context.store;
        m_folder = archive::requireFolderInside(store.overlay() ? *store.overlay() : store.instanceDirectory(),
                                                m_partial.parent_path(), "download: open folder");
        if (const auto* mount = std::get_if<Source::Mount>(&m_source.place)) {
            copy(mount->file);
        } else {
            openForDownload();
            download();
        }
    }

    std::string partialName() const { return m_partial.filename().string(); }

    // The partial file to download into. One already there is resumed only
    // when the hash Jamf Pro records will tell whether its bytes belong to
    // the package, and only when no other name shares it (a kill during
    // adoption leaves a second name of the stored file here); otherwise
    // nothing shows that this program wrote it, and the download starts
    // afresh.
    void openForDownload() {
        if (hashCanVouch(m_target)) {
            orlim::fileio::FileDescriptor existing(::openat(m_folder.get(), partialName().c_str(),
                                                            O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat st {};
            if (existing.valid() && ::fstat(existing.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
                ::fcntl(existing.get(), F_SETFL, 0);
                m_file = std::move(existing);
                return;
            }
        }
        startAfresh();
    }

    // A new empty partial file, made by this try, in place of whatever had
    // its name.
    void startAfresh() {
        m_file.reset();
        removePartial();
        m_file.reset(::openat(m_folder.get(), partialName().c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (!m_file.valid()) {
            throw fs::filesystem_error("Cannot open the download file", m_partial,
                                       std::error_code(errno, std::generic_category()));
        }
    }

    void removePartial() const {
        if (::unlinkat(m_folder.get(), partialName().c_str(), 0) != 0 && errno != ENOENT) {
            throw fs::filesystem_error("cannot remove", m_partial, std::error_code(errno, std::generic_category()));
        }
    }

    void copy(const fs::path& file) {
        ::unlinkat(m_folder.get(), partialName().c_str(), 0);
        m_context.downloader.gate()->wait(m_stop);
        m_file = copyIntoPartial(file);
        // A copy is adopted under the name of its content, as a download is,
        // so it must be on the disk first: after a power cut the store would
        // otherwise hold a truncated file under the whole file's name and
        // reuse it.
        if (::fsync(m_file.get()) != 0) {
            throw fs::filesystem_error("Cannot flush the copied file", m_partial,
                                       std::error_code(errno, std::generic_category()));
        }
        progress(FileDownloader::size(m_file.get()));
    }

    // A new partial file made in the folder held open, never through a link
    // at its name, with the source's permissions.
    orlim::fileio::FileDescriptor copyIntoPartial(const fs::path& file) const {
        const auto fail = [&](int cause) {
            throw fs::filesystem_error("cannot copy file", file, m_partial,
                                       std::error_code(cause, std::generic_category()));
        };
        const orlim::fileio::FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!in.valid()) fail(errno);
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) fail(errno);
        if (!S_ISREG(st.st_mode)) fail(ENOTSUP);
        ::fcntl(in.get(), F_SETFL, 0);
        orlim::fileio::FileDescriptor out(::openat(m_folder.get(), partialName().c_str(),
                                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IWUSR));
        if (!out.valid()) fail(errno);
        if (::fchmod(out.get(), st.st_mode & 07777) != 0) fail(errno);
        orlim::fileio::copyAll(in.get(), out.get(), file, m_partial, "cannot copy file", "cannot copy file");
        return out;
    }

    void download() {
        const FileDownloader::MakeRequest makeRequest = requestMaker();
        m_context.downloader.downloadInto(
            m_file.get(), m_partial,
            [&](std::stop_token token) {
                if (FileDownloader::size(m_file.get()) > 0) m_resumed = true;
                return makeRequest(token);
            },
            [this](std::int64_t delta) { progress(delta); }, m_stop);
    }

    // Each attempt of the downloader asks afresh: a JCDS address expires.
    FileDownloader::MakeRequest requestMaker() const {
        if (std::holds_alternative<Source::Jcds>(m_source.place)) {
            return [this](std::stop_token token) {
                const std::string body = m_context.pipeline->get(
                    "api/v1/jcds/files/" + orlim::encodePathSegment(m_target.fileName), {}, token);
                const auto json = orlim::tryParseJson(body);
                const auto uri = json ? JSONTree(*json)["uri"].string() : std::nullopt;
                if (!uri || !downloadurl::isHttpURL(*uri)) {
                    throw DownloadError::noSource("JCDS returned no download URL");
                }
                m_auditTarget->setValue(AuditLog::redact(*uri));
                return getRequest(*uri);
            };
        }
        const auto& http = std::get<Source::Http>(m_source.place);
        const auto url = orlim::appendingPath(http.base, "Packages/" + orlim::encodePathSegment(m_target.fileName));
        if (!url) throw DownloadError::noSource("Not an http or https address");
        m_auditTarget->setValue(AuditLog::redact(*url));
        return [url = *url](std::stop_token) { return getRequest(url); };
    }

    void recordSuccess(const ListEntry& entry, std::int64_t bytes, std::optional<bool> verified) const {
        AuditEntry ok = auditEntry("ok");
        ok.status = 200;
        ok.bytes = bytes;
        ok.detail = entry.id;
        if (verified) *ok.detail += std::string(kSeparator) + (*verified ? "hash verified" : "hash differs from Jamf Pro");
        record(ok);
    }

    AuditEntry auditEntry(std::string outcome) const {
        AuditEntry entry;
        entry.time = orlim::SystemClock::instance().now();
        entry.kind = AuditEntry::Kind::download;
        entry.method = m_source.method();
        entry.target = m_auditTarget->value().value_or(m_source.label());
        entry.outcome = std::move(outcome);
        entry.milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
                .count();
        return entry;
    }

    void record(const AuditEntry& entry) const {
        if (m_context.audit) m_context.audit->record(entry);
    }

    void progress(std::int64_t delta) const {
        if (m_context.bytes) m_context.bytes->withLock([delta](std::int64_t& bytes) { bytes += delta; });
        if (m_context.onEvent) m_context.onEvent(BackupEvent::BytesTransferred{delta});
    }

    const RunContext& m_context;
    const Target& m_target;
    const Source& m_source;
    const fs::path m_partial;
    // The partial file's folder, held from its check on: every write is
    // made in it, so a link swapped in for it later is never followed.
    orlim::fileio::FileDescriptor m_folder;
    // The partial file as this try opened or made it: written, hashed and
    // adopted through this one descriptor.
    orlim::fileio::FileDescriptor m_file;
    const std::stop_token m_stop;
    // The address actually asked, once known.
    const std::shared_ptr<AuditTarget> m_auditTarget = std::make_shared<AuditTarget>();
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    // Whether any download of this try went on from bytes already in the
    // partial file: only then can the file be a splice of two different
    // contents.
    bool m_resumed = false;
};

}  // namespace

IndexItem FileSection::fetch(const Target& target, const ListEntry& entry, const std::vector<Source>& sources,
                             std::stop_token stop) const {
    IndexItem item;
    item.id = entry.id;
    item.name = entry.name;
    if (sources.empty()) {
        FileRef file;
        file.fileName = target.fileName;
        file.jamfHash = target.jamfHash();
        file.size = target.size;
        file.status = FileRef::Status::unavailable;
        file.message = kUnavailableMessage;
        item.file = std::move(file);
        return item;
    }

    std::vector<std::string> failures;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SourceAttempt attempt(*this, target, sources[i], stop);
        std::exception_ptr error;
        try {
            item.file = attempt.run(entry);
            return item;
        } catch (...) {
            error = std::current_exception();
        }
        failures.push_back(attempt.fail(entry, error));
        if (endsTheRun(error)) std::rethrow_exception(error);
        if (i + 1 < sources.size()) attempt.discardPartial();
    }
    throw DownloadError::noSource(joined(failures, "; "));
}

}  // namespace velto
