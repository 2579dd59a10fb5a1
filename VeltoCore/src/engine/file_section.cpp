/*
 * Turns the indexes that earlier sections of this run stored into one target per distinct package
 * file, then hands those targets to the entry mapper. collectTargets merges package records and
 * the cloud file list by file name. run either lists every target as skipped, or builds one
 * ListEntry per target and a transform that reuses the parent's file, simulates, or fetches from
 * an ordered list of sources. The maps and vectors the transform reads are all built before
 * mapEntries starts and only read afterwards, so the worker threads share them without locking.
 */
#include "engine/file_section.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <orlim/json.hpp>

#include "packages/download_url.hpp"
#include "engine/record_text.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "archive/json_tree.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

using recordtext::decimalInt64;
using recordtext::firstNonEmpty;

// Set only on items skipped because the run is a simulation.
constexpr const char* kSimulationMessage = "Would be downloaded (simulation)";

// Nothing for an empty list, so the entry gets no name; {"A", "B"} gives "A, B".
std::optional<std::string> joinedNames(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// A reference for a file that is not fetched: no SHA-256 and no source, only what the records
// gave.
FileRef listedFile(const FileSection::Target& target, FileRef::Status status) {
    FileRef file;
    file.fileName = target.fileName;
    file.size = target.size;
    file.status = status;
    file.jamfHash = target.jamfHash();
    return file;
}

}  // namespace

FileSection::FileSection(SectionDefinition definition, const RunContext& context)
    : definition(std::move(definition)), context(context) {}

// The cipher is handed over through a lambda rather than as a value; run and collectTargets treat
// an empty result as that section not having been read.
std::optional<SectionIndex> FileSection::runIndex(const std::string& sectionID) const {
    return BackupRepository::loadIndex(context.partial, sectionID, [this] { return context.cipher; });
}

std::vector<FileSection::Target> FileSection::collectTargets() const {
    // The stored object of an item under one variant, when it can be read as JSON.
    const auto readObject = [this](const IndexItem& item, const char* variant) -> std::optional<JSONTree> {
        const auto name = item.objects.find(variant);
        if (name == item.objects.end()) return std::nullopt;
        // Any failure to read or parse drops only this record, so one bad object never stops
        // target collection.
        try {
            auto json = orlim::tryParseJson(context.store.object(name->second));
            if (!json) return std::nullopt;
            return JSONTree(std::move(*json));
        } catch (...) {
            return std::nullopt;
        }
    };

    // Keyed by file name, so a package record and a cloud-list entry for the same file merge into
    // one target; the two order vectors keep the order in which names were first met.
    std::map<std::string, Target> targets;
    std::vector<std::string> packageFiles;
    std::vector<std::string> cloudOnly;
    // The name is appended only on first sight, so a file seen in both indexes is listed only
    // under packageFiles, because packages are read first.
    const auto targetNamed = [&](const std::string& fileName, std::vector<std::string>& order) -> Target& {
        auto [it, inserted] = targets.try_emplace(fileName);
        if (inserted) {
            it->second.fileName = fileName;
            order.push_back(fileName);
        }
        return it->second;
    };

    // Package records come first, so their hash and size take precedence over the cloud list's.
    // When several records name one file, a later record's hash and size replace the earlier ones,
    // while package names accumulate.
    if (const auto packages = runIndex("packages")) {
        for (const IndexItem& item : packages->items) {
            const auto record = readObject(item, "pro");
            if (!record || !record->raw()->is_object()) continue;
            const auto fileName = firstNonEmpty({(*record)["fileName"].string()});
            if (!fileName) continue;
            Target& target = targetNamed(*fileName, packageFiles);
            target.packageNames.push_back(
                firstNonEmpty({(*record)["packageName"].string(), item.name}).value_or(*fileName));
            if (auto type = (*record)["hashType"].string()) target.hashType = std::move(type);
            if (auto value = (*record)["hashValue"].string()) target.hashValue = std::move(value);
            // A size that does not parse as a decimal leaves the earlier value in place.
            if (auto size = decimalInt64((*record)["size"].string())) target.size = size;
        }
    }

    if (const auto cloud = runIndex("jcdsFiles")) {
        for (const IndexItem& item : cloud->items) {
            const auto record = readObject(item, "pro");
            if (!record) continue;
            // A cloud entry with no file name falls back to the item id; an empty result is
            // skipped.
            const std::string fileName = firstNonEmpty({(*record)["fileName"].string()}).value_or(item.id);
            if (fileName.empty()) continue;
            Target& target = targetNamed(fileName, cloudOnly);
            // Set even for files already known from packages; in run this decides whether the
            // cloud service is tried for the file.
            target.onJCDS = true;
            // The cloud list fills only gaps. A target with a SHA_512 hash keeps it, while one
            // with no complete hash gets "MD5" and the listed md5.
            if (!target.size) target.size = decimalInt64((*record)["length"].string());
            if (!target.jamfHash()) {
                if (auto md5 = firstNonEmpty({(*record)["md5"].string()})) {
                    target.hashType = "MD5";
                    target.hashValue = std::move(md5);
                }
            }
        }
    }

    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::stable_sort(cloudOnly.begin(), cloudOnly.end());
    // Package files in record order, then cloud-only files in sorted order.
    std::vector<Target> ordered;
    ordered.reserve(targets.size());
    for (const auto* list : {&packageFiles, &cloudOnly}) {
        // at() finds every name, because each one was inserted by targetNamed.
        for (const auto& name : *list) ordered.push_back(targets.at(name));
    }
    return ordered;
}

SectionResult FileSection::run(const EntryMapper& mapper, std::stop_token stop) const {
    const std::vector<Target> targets = collectTargets();
    // Read once here and shared read-only by every worker.
    const std::vector<DistributionPoint> points = httpDistributionPoints(runIndex("distributionPoints"), context.store);
    // When the cloud list was never read, no target has onJCDS set, so the cloud service is tried
    // for every file.
    const bool cloudListRead = runIndex("jcdsFiles").has_value();

    std::map<std::string, IndexItem> parentItems;
    if (const auto parent = context.parentIndex(definition.id)) {
        // try_emplace keeps the first parent item of a repeated id.
        for (const IndexItem& item : parent->items) parentItems.try_emplace(item.id, item);
    }

    // Pointers into targets, which is not changed again, so they stay valid while the workers run.
    std::map<std::string, const Target*> byName;
    std::vector<ListEntry> entries;
    entries.reserve(targets.size());
    for (const Target& target : targets) {
        byName.emplace(target.fileName, &target);
        entries.push_back(ListEntry{target.fileName, joinedNames(target.packageNames), std::nullopt, std::nullopt});
    }

    SectionResult result;
    result.sources = {{"jcds", "api/v1/jcds/files/{fileName}"}, {"http", "<dp http_url>/Packages/{fileName}"}};
    const BackupOptions& options = context.job.options;

    // With downloads off, every target is listed as skipped without the mapper, with no
    // bytesExpected event and nothing journalled.
    if (!options.downloadFiles) {
        for (const Target& target : targets) {
            IndexItem item;
            item.id = target.fileName;
            if (!target.packageNames.empty()) item.name = target.packageNames.front();
            item.file = listedFile(target, FileRef::Status::skipped);
            result.items.push_back(std::move(item));
        }
        return result;
    }

    // The parent's reference when the file is unchanged and still in the
    // store: one lookup and one existence check, before any network work.
    const auto reusable = [&](const Target& target) -> const FileRef* {
        const auto parent = parentItems.find(target.fileName);
        if (parent == parentItems.end() || !sameFile(parent->second.file, target)) return nullptr;
        const FileRef& file = *parent->second.file;
        // Dereferencing sha256 is valid here: sameFile returns false when it is missing.
        return context.store.hasFile(*file.sha256) ? &file : nullptr;
    };

    // Unknown sizes count as zero. With sizes 10, unknown and 5 and the first file reusable,
    // expected is 0 + 5 = 5.
    std::int64_t expected = 0;
    for (const Target& target : targets) {
        if (!reusable(target)) expected += target.size.value_or(0);
    }
    if (context.onEvent) context.onEvent(BackupEvent::BytesExpected{expected});

    // A copy of the option, held for the transform.
    const auto mount = options.fileShareMountPath;
    const auto transform = [&](const ListEntry& entry, std::stop_token token) -> IndexItem {
        const Target& target = *byName.at(entry.id);
        IndexItem item;
        item.id = entry.id;
        item.name = entry.name;
        // The reuse check is made again inside the worker, and the parent's reference is kept with
        // its status changed to reused.
        if (const FileRef* parent = reusable(target)) {
            item.file = *parent;
            item.file->status = FileRef::Status::reused;
            return item;
        }
        if (context.isSimulation()) {
            const std::int64_t size = target.size.value_or(0);
            // The shared counter is changed under its lock because several workers add to it at
            // once.
            if (context.pendingBytes) context.pendingBytes->withLock([size](std::int64_t& bytes) { bytes += size; });
            item.file = listedFile(target, FileRef::Status::skipped);
            item.file->message = kSimulationMessage;
            return item;
        }

        std::vector<Source> sources;
        // Sources are tried in this order: the cloud service, then each HTTP point in index order,
        // then the mounted share.
        if (target.onJCDS || !cloudListRead) sources.push_back(Source::jcds());
        for (const auto& point : points) sources.push_back(Source::http(point.name, point.base));
        // A name from the server only ever names a file inside the share.
        if (mount && !mount->empty() && downloadurl::isSafeFileName(target.fileName)) {
            const fs::path folder(*mount);
            // The Packages subfolder is checked before the share's root, and the first that exists
            // wins; the error_code overload treats a failed check as absent instead of throwing.
            for (const fs::path& candidate : {folder / "Packages" / target.fileName, folder / target.fileName}) {
                std::error_code error;
                if (fs::exists(candidate, error)) {
                    sources.push_back(Source::mount(candidate));
                    break;
                }
            }
        }
        // When every source fails this throws, and the mapper turns the throw into the item's
        // error.
        return fetch(target, entry, sources, token);
    };

    // A value of zero or below becomes 1, and a value above the int range becomes INT_MAX, so the
    // 64-bit option always fits.
    const int width = static_cast<int>(
        std::clamp<std::int64_t>(options.maxConcurrentDownloads, 1, std::numeric_limits<int>::max()));
    auto mapped = mapper.mapEntries(entries, width, transform, stop);
    result.items = std::move(mapped.items);
    result.errors = std::move(mapped.errors);
    return result;
}

}  // namespace velto
