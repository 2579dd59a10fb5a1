/*
 * Fetches a package file into `to` from the sources a backup records, trying each in turn until
 * one gives bytes whose hash matches the one recorded for the file. fetch builds a list of
 * Sources: the cloud distribution point first, then each HTTP distribution point in the backup,
 * then a file on a mounted share if one is found. Every source writes into one hidden partial file
 * that is opened once. Each attempt empties that file, fills it, hashes and verifies it, then
 * flushes it and renames it over `to`. Failures are gathered into one error, cancellation ends the
 * loop at once, and the partial path is removed on every exit.
 */
#include "veltocore/reading/package_download.hpp"

#include <chrono>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/cancellation.hpp>
#include <orlim/file_io.hpp>
#include <orlim/fs/atomic_replace.hpp>
#include <orlim/http/url_encoding.hpp>
#include <orlim/json.hpp>

#include "packages/download_url.hpp"
#include "reading/replacing_file.hpp"
#include "archive/json_tree.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/requests/download_error.hpp"
#include "engine/file_section.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Idle timeout set on each download request that getRequest builds.
constexpr std::chrono::seconds kRequestTimeout{60};

// One place the file may come from: brings it into the open partial file.
struct Source {
    // Prefixes this source's line in the combined failure message.
    std::string label;
    // Receives the shared open descriptor and the partial path; the path is used for error
    // messages.
    std::function<void(int file, const fs::path& partial)> run;
};

// Accepts lowercase hex digits only, so "0a1b2c3d" passes and "0A1B2C3D" does not; callers always
// pass exactly 8 characters.
bool isHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The hidden partial files ".<name>.<8 hex>.part" of fetches to `to` that
// were killed: older than a day, no fetch still writes them.
void removeStalePartials(const fs::path& to, orlim::SysTime now) {
    // A bare file name has no parent path, so its partial files are looked for in the current
    // directory.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    const std::string prefix = "." + to.filename().string() + ".";
    constexpr std::string_view suffix = ".part";
    for (const std::string& name : orlim::fileio::listNames(folder)) {
        // For `to` = "pkg.dmg" the prefix is ".pkg.dmg.", so only a name like
        // ".pkg.dmg.0a1b2c3d.part" matches, with a length of 9 + 8 + 5 = 22.
        if (name.size() != prefix.size() + 8 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix) ||
            !isHex(std::string_view(name).substr(prefix.size(), 8))) {
            continue;
        }
        const fs::path file = folder / name;
        struct stat st {};
        // lstat does not follow links, so a symlink with a matching name is skipped rather than
        // removed; only regular files are candidates.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const orlim::SysTime modified{std::chrono::duration_cast<orlim::SysTime::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
        // A younger file may still belong to a fetch that is running, so it is left in place.
        if (modified < now - PackageDownload::kPartialFileAge) ::unlink(file.c_str());
    }
}

[[noreturn]] void failOn(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// Empties the partial file for the next source.
void restart(int file, const fs::path& partial) {
    // Truncating alone would leave the offset where the last source stopped, and the next write
    // would leave a zero-filled gap before it; seeking back makes each source write from byte 0.
    if (::ftruncate(file, 0) != 0 || ::lseek(file, 0, SEEK_SET) < 0) failOn("cannot write", partial, errno);
}

// Renames the partial file over `to` when its name still leads to the file
// fetched and hashed through `file`; another file that took the name
// meanwhile is never delivered, and the source fails. (A later fetch to the
// same destination may replace `to` right after, as it should.)
void moveIntoPlace(int file, const fs::path& partial, const fs::path& to) {
    struct stat fetched {}, named {};
    if (::fstat(file, &fetched) != 0) failOn("cannot replace", to, errno);
    if (::lstat(partial.c_str(), &named) != 0 || named.st_dev != fetched.st_dev || named.st_ino != fetched.st_ino) {
        // EBUSY reports that the partial name now leads to a different file than the one hashed.
        failOn("cannot replace", to, EBUSY);
    }
    std::error_code renamed;
    // The error_code overload lets the failure be rethrown naming `to` instead of the partial
    // file.
    fs::rename(partial, to, renamed);
    if (renamed) throw fs::filesystem_error("cannot replace", to, renamed);
}

orlim::HttpRequest getRequest(std::string url) {
    orlim::HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = kRequestTimeout;
    return request;
}

// The hash Jamf Pro records for the file, as the backup's package file list
// or package records hold it.
FileSection::Target target(const std::string& fileName, const BackupReader& reader) {
    FileSection::Target target;
    target.fileName = fileName;
    if (const auto files = reader.index("packageFiles")) {
        for (const IndexItem& item : files->items) {
            if (!item.file || item.file->fileName != fileName || !item.file->jamfHash) continue;
            const std::string& hash = *item.file->jamfHash;
            const auto colon = hash.find(':');
            // An entry without a colon is skipped and the search continues.
            if (colon == std::string::npos) continue;
            target.hashType = hash.substr(0, colon);
            target.hashValue = hash.substr(colon + 1);
            return target;
        }
    }
    if (const auto packages = reader.index("packages")) {
        for (const IndexItem& item : packages->items) {
            for (const auto& [role, object] : item.objects) {
                const auto value = reader.json(object);
                if (!value || !value->is_object()) continue;
                const JSONTree tree(*value);
                if (tree["fileName"].string() != fileName) continue;
                target.hashType = tree["hashType"].string();
                target.hashValue = tree["hashValue"].string();
                // A record whose fields fail jamfHash() does not end the search, but its values
                // stay in `target` if no later record matches.
                if (target.jamfHash()) return target;
            }
        }
    }
    return target;
}

}  // namespace

FileHasher::Digests PackageDownload::fetch(const std::string& fileName, JamfRequesting& client,
                                           const BackupReader& reader, const std::optional<std::string>& mountPath,
                                           const fs::path& to, const FileDownloader::Progress& progress,
                                           std::stop_token stop) {
    // Same as the overload below with default Options.
    return fetch(fileName, client, reader, mountPath, to, progress, stop, Options{});
}

FileHasher::Digests PackageDownload::fetch(const std::string& fileName, JamfRequesting& client,
                                           const BackupReader& reader, const std::optional<std::string>& mountPath,
                                           const fs::path& to, const FileDownloader::Progress& progress,
                                           std::stop_token stop, const Options& options) {
    // Each fetch gets its own gate, shared by every source's downloads.
    const auto gate = std::make_shared<PauseGate>();
    const FileDownloader downloader(gate, options.policy, options.makeConfiguration, options.environment);
    const auto download = [&downloader, &progress, stop](int file, const fs::path& partial,
                                                          const FileDownloader::MakeRequest& makeRequest) {
        downloader.downloadInto(file, partial, makeRequest, progress, stop);
    };

    std::vector<Source> sources;
    // Asks the API for the file's record and uses its "uri" only when it is an http or https URL;
    // any other answer fails this source with a message.
    sources.push_back({"cloud distribution point", [&](int file, const fs::path& partial) {
                           download(file, partial, [&](std::stop_token token) {
                               const std::string body =
                                   client.get("api/v1/jcds/files/" + orlim::encodePathSegment(fileName), {}, token);
                               const auto json = orlim::tryParseJson(body);
                               const auto uri = json ? JSONTree(*json)["uri"].string() : std::nullopt;
                               if (!uri || !downloadurl::isHttpURL(*uri)) {
                                   throw DownloadError::noSource("JCDS returned no download URL");
                               }
                               return getRequest(*uri);
                           });
                       }});
    const ObjectStore store(reader.repository().instanceDirectory(), std::nullopt, std::nullopt);
    for (const auto& point : FileSection::httpDistributionPoints(reader.index("distributionPoints"), store)) {
        // `base` is copied because `point` lasts only for this iteration; the captured references
        // are to locals that outlive `sources`.
        sources.push_back({"distribution point " + point.name, [&, base = point.base](int file,
                                                                                     const fs::path& partial) {
                               const auto url =
                                   orlim::appendingPath(base, "Packages/" + orlim::encodePathSegment(fileName));
                               // When no URL can be built from the base, this source fails and the
                               // next one is tried.
                               if (!url) throw DownloadError::noSource("Not an http or https address");
                               download(file, partial, [url = *url](std::stop_token) { return getRequest(url); });
                           }});
    }
    // The share is tried only for names isSafeFileName accepts, since the name becomes part of a
    // path under the mount.
    if (mountPath && !mountPath->empty() && downloadurl::isSafeFileName(fileName)) {
        const fs::path mount(*mountPath);
        // "Packages/<name>" is preferred over the mount's root; only the first regular file found
        // becomes a source.
        for (const fs::path& candidate : {mount / "Packages" / fileName, mount / fileName}) {
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) continue;
            sources.push_back({"mounted share", [candidate](int file, const fs::path& partial) {
                                   reading::copyContents(candidate, file, partial);
                               }});
            break;
        }
    }

    const FileSection::Target expected = target(fileName, reader);
    // An injected wall clock, when given, decides which partial files count as stale.
    removeStalePartials(to, (options.wallClock ? *options.wallClock : orlim::SystemClock::instance()).now());
    int fd = -1;
    // The partial file is a sibling of `to`, so the final rename stays in one folder, and its name
    // is the pattern removeStalePartials looks for.
    const fs::path partial = orlim::fileio::createHiddenSibling(to, "part", 0666, fd, "cannot create a temporary file",
                                                                   orlim::fileio::RandomPart::hex8);
    // Every source writes through this descriptor, and the digests are of
    // what it wrote, whatever takes the partial file's name meanwhile.
    const orlim::fileio::FileDescriptor part(fd);
    // Removes the partial path on any exit; after a successful rename that path no longer exists,
    // so nothing is removed.
    struct RemovePartial {
        const fs::path& file;
        ~RemovePartial() {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    } removePartial{partial};

    std::vector<std::string> failures;
    std::optional<FileHasher::Digests> fetched;
    // Sources are tried in the order they were added.
    for (const Source& source : sources) {
        std::exception_ptr error;
        try {
            restart(part.get(), partial);
            source.run(part.get(), partial);
            const auto digests = FileHasher::digests(part.get(), partial, FileHasher::defaultChunkSize);
            // Only a result equal to false rejects the bytes; the next source then restarts the
            // same file.
            if (FileSection::verify(expected, digests) == false) {
                failures.push_back(source.label + ": " + FileSection::kHashDiffersMessage);
                continue;
            }
            // On disk before the rename, and the rename after it.
            if (::fsync(part.get()) != 0) failOn("cannot write", partial, errno);
            moveIntoPlace(part.get(), partial, to);
            // Set only once the rename has succeeded, so a throw before this leaves `fetched`
            // empty.
            fetched = digests;
        } catch (...) {
            error = std::current_exception();
        }
        if (fetched) {
            // Syncing the folder makes the rename itself durable before the digests are returned.
            orlim::fileio::syncFolder(to.has_parent_path() ? to.parent_path() : fs::path("."));
            return *fetched;
        }
        // Cancellation is rethrown unchanged; a stop request that surfaced as any other error also
        // ends the fetch, as Cancelled.
        if (RequestOutcome::classify(error).kind == RequestOutcome::Kind::cancelled) std::rethrow_exception(error);
        if (stop.stop_requested()) throw orlim::Cancelled();
        failures.push_back(source.label + ": " + errorDescription(error));
    }
    // The cloud source is always present, so there is at least one line, one per failed source.
    std::string lines;
    for (const auto& line : failures) {
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    throw DownloadError::noSource(lines);
}

}  // namespace velto
