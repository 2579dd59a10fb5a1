/*
 * Runs one backup section end to end. run calls read, which dispatches on the section kind to a
 * reader. Each reader builds a list of ListEntry values and hands it to mapConcurrently. There,
 * journalled items from an interrupted attempt fill their slots first, ConcurrentReads fetches the
 * rest through readOne, and collect drops repeated ids. run then marks changes against the
 * parent's items, writes the index under the work folder and fills the summary. The parent items
 * are loaded once into m_parentItems and released after the delta. Per-item failures become item
 * errors. Folder refusals and cancellation propagate out.
 */
#include "archive/object_naming.hpp"
#include "engine/section_runner.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <cstdint>
#include <variant>

#include <orlim/cancellation.hpp>
#include <orlim/json.hpp>

#include "engine/concurrent_reads.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "engine/listing_error.hpp"
#include "engine/section_failure.hpp"
#include "veltocore/requests/request_outcome.hpp"
#include "veltocore/requests/download_error.hpp"
#include "engine/file_section.hpp"

namespace velto {

namespace {

// For example, id "computers" gives "<sectionsFolder>/computers.json". The path is relative to the
// run's work folder.
std::string sectionIndexPath(const std::string& id) {
    return std::string(BackupFormat::sectionsFolder) + "/" + id + ".json";
}

// A text member of a listing element: a string, or a number as its text.
std::optional<std::string> textMember(const orlim::Json& element, const char* key) {
    auto found = element.find(key);
    if (found == element.end()) return std::nullopt;
    // A number id becomes its text: 42 gives "42", and floats are formatted through JSONTree.
    // Booleans, arrays, objects and null give nullopt.
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
    if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
    if (found->is_number_float()) return JSONTree(*found).string();
    return std::nullopt;
}

// Fills the slots of the entries an interrupted attempt finished, which are
// taken over as they are, and returns the places of the others in order.
std::vector<std::size_t> takeOverJournaled(const RunContext& context, const std::string& sectionID,
                                           const std::vector<ListEntry>& entries, ConcurrentReads::Slots& slots) {
    // The journal is looked up once per section. When the section has no journal, every entry
    // stays pending.
    const auto section = context.journaled.find(sectionID);
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (section != context.journaled.end()) {
            // Matching is by entry id. With entries [a, b, c] and b journalled, slot 1 is filled
            // and the pending places are [0, 2].
            if (auto found = section->second.find(entries[i].id); found != section->second.end()) {
                slots.items[i] = found->second;
                slots.state[i] = ConcurrentReads::Slots::State::item;
                continue;
            }
        }
        pending.push_back(i);
    }
    return pending;
}

// Reads one entry and journals its item; a read that fails becomes the
// entry's item error. Rethrows a cancellation.
ConcurrentReads::Outcome readOne(const RunContext& context, const std::string& sectionID, const ListEntry& entry,
                                 const SectionRunner::ReadEntry& read, const SectionRunner::Journals& journals,
                                 std::stop_token stop) {
    try {
        IndexItem item = read(entry, stop);
        // An item is journalled only after a successful read. A `journals` predicate that returns
        // false leaves it to be read again on resume.
        if (!journals || journals(entry, item)) context.journal->append(JournalEntry(sectionID, item));
        return item;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A refusal of the instance folder is not turned into an item error. It escapes so that
        // the whole run ends.
        if (endsTheRun(error)) throw;
        ItemError failure{entry.id, entry.name, {}};
        // Cancellation is rethrown. 403 and 404 get fixed messages, and any other error keeps its
        // own description.
        switch (RequestOutcome::classify(error).kind) {
            case RequestOutcome::Kind::cancelled: throw;
            case RequestOutcome::Kind::notPermitted: failure.message = "Not permitted (HTTP 403)"; break;
            case RequestOutcome::Kind::notFound: failure.message = "Deleted while the backup ran (HTTP 404)"; break;
            default: failure.message = errorDescription(error); break;
        }
        // The failure becomes this entry's outcome, so the other reads carry on.
        return failure;
    }
}

// The items in entry order, the first of one id only, and the errors. The
// items are compacted in place in the slots' own array; repeated ids are
// found by sorting the places, which costs four bytes an item.
SectionRunner::Mapped collect(ConcurrentReads::Slots slots) {
    using State = ConcurrentReads::Slots::State;
    SectionRunner::Mapped mapped;
    std::vector<IndexItem>& items = slots.items;
    // Holds the places of filled slots only. Errors and empty slots never take part in the
    // duplicate check. Places are narrowed to 32 bits.
    std::vector<std::uint32_t> order;
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (slots.state[i] == State::item) order.push_back(static_cast<std::uint32_t>(i));
    }
    // A stable sort keeps equal ids in place order, so the lowest place of each id comes first and
    // is the one kept. Example: places 0:a, 1:b, 2:a sort to [0, 2, 1], and places 0 and 1 are
    // kept.
    std::stable_sort(order.begin(), order.end(),
                     [&items](std::uint32_t a, std::uint32_t b) { return items[a].id < items[b].id; });
    std::vector<bool> keep(items.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || items[order[k]].id != items[order[k - 1]].id) keep[order[k]] = true;
    }
    // Frees the place list before compaction, since it is no longer needed.
    order = {};
    std::size_t kept = 0;
    // Shifts kept items forward, keeping entry order. In the example, [a, b, a] becomes [a, b].
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    mapped.items = std::move(items);
    mapped.errors.reserve(slots.errors.size());
    // Errors are taken in the order slots.errors holds them. Their places are dropped.
    for (auto& [place, error] : slots.errors) mapped.errors.push_back(std::move(error));
    return mapped;
}

}  // namespace

std::string SectionRunner::pathSegment(std::string_view id) {
    // "." and ".." would be resolved as directory steps in a URL, so each dot is written as %2E:
    // ".." gives "%2E%2E". Every other id is percent-encoded as a whole.
    if (id == "." || id == "..") {
        std::string dots;
        for (std::size_t i = 0; i < id.size(); ++i) dots += "%2E";
        return dots;
    }
    return orlim::percentEncode(id);
}

SectionRunner::SectionRunner(SectionDefinition definition, const RunContext& context, WorkerPool* pool)
    : definition(std::move(definition)), context(context), m_pool(pool) {}

SectionSummary SectionRunner::run(std::stop_token stop) {
    SectionSummary summary;
    summary.id = definition.id;
    summary.title = definition.title;

    SectionResult result;
    try {
        result = read(stop);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (endsTheRun(error)) throw;
        switch (RequestOutcome::classify(error).kind) {
            case RequestOutcome::Kind::cancelled:
                throw;
            case RequestOutcome::Kind::notPermitted:
                summary.status = SectionSummary::Status::notPermitted;
                summary.message = "Not permitted (HTTP 403). Add \"" + definition.privilege + "\" to the API role.";
                break;
            case RequestOutcome::Kind::notFound:
                summary.status = SectionSummary::Status::notAvailable;
                summary.message = "Not available on this Jamf Pro version (HTTP 404).";
                break;
            case RequestOutcome::Kind::retryable:
            case RequestOutcome::Kind::fatal:
                summary.status = SectionSummary::Status::failed;
                summary.message = errorDescription(error);
                break;
        }
        return summary;
    }

    SectionIndex index;
    index.sectionID = definition.id;
    index.title = definition.title;
    index.sources = std::move(result.sources);
    index.items = std::move(result.items);
    index.errors = std::move(result.errors);
    // Items are marked against the parent's items, which are loaded on first use. The content
    // comparison is given only when the parent names objects differently.
    summary.counts = applyDelta(index, parentItems(), parentNamesOtherwise());
    // Not needed any more while the new index is written.
    m_parentItems.reset();
    summary.index = sectionIndexPath(definition.id);
    // Written under the work folder at the same relative path that summary.index records, with the
    // run's cipher.
    BackupRepository::writeIndex(index, context.partial / *summary.index, context.cipher);
    // Read errors do not fail the section. Three errors give status partial and "3 object(s) could
    // not be read".
    if (!index.errors.empty()) {
        summary.status = SectionSummary::Status::partial;
        summary.message = std::to_string(index.errors.size()) + " object(s) could not be read";
    }
    return summary;
}

SectionResult SectionRunner::read(std::stop_token stop) {
    using D = SectionDefinition;
    // One reader per alternative of the definition's kind. The final else covers every remaining
    // alternative and goes to the file reader.
    return std::visit(
        [&](const auto& kind) -> SectionResult {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, D::ClassicList>) {
                return classicList(kind, stop);
            } else if constexpr (std::is_same_v<K, D::ClassicSingle>) {
                return single("JSSResource/" + kind.path, "classic", stop);
            } else if constexpr (std::is_same_v<K, D::Pro>) {
                return pro(kind, stop);
            } else if constexpr (std::is_same_v<K, D::Devices>) {
                return devices(kind.deviceKind, stop);
            } else if constexpr (std::is_same_v<K, D::ClassicAccounts>) {
                return accounts(stop);
            } else {
                return files(stop);
            }
        },
        definition.kind);
}

SectionResult SectionRunner::files(std::stop_token stop) {
    // The runner passes itself to FileSection, which receives it together with the stop token.
    return FileSection(definition, context).run(*this, stop);
}

SectionRunner::SameContent SectionRunner::parentNamesOtherwise() const {
    // Sealed and plain backups name one content differently; reused parent
    // objects mean both are named alike.
    if (!context.parentID || context.reuseParentObjects) return {};
    // folderCipher starts disengaged, meaning "not looked up yet". Once looked up it holds an
    // optional cipher, which may be empty. The lambda is mutable, so the lookup happens at most
    // once per returned function.
    return [this, folderCipher = std::optional<std::optional<BackupCipher>>()](
               const std::string& name, const std::string& parentName) mutable {
        try {
            const std::string plain = context.store.object(name);
            // A match on the plain SHA-256 means the parent named the content plainly. Otherwise
            // the cipher's name for the same bytes is tried.
            if (sha256Hex(plain) == parentName) return true;
            // The run's cipher is used when present, else the repository's.
            if (!folderCipher) folderCipher = context.cipher ? context.cipher : context.repository.cipher();
            return *folderCipher && (*folderCipher)->name(plain) == parentName;
        } catch (const std::exception&) {
            return false;  // an object that cannot be read is not known to be the same
        }
    };
}

const ParentItems& SectionRunner::parentItems() const {
    // Loaded on first call, and mutable so that const readers can fill it. run resets it after the
    // delta, so a later call would load it again.
    if (!m_parentItems) m_parentItems = context.parentItems(definition.id);
    return *m_parentItems;
}

void SectionRunner::progress(std::int64_t done, std::int64_t total) const {
    // Without a listener, progress is dropped.
    if (context.onEvent) context.onEvent(BackupEvent::SectionProgress{definition.id, done, total});
}

SectionRunner::Mapped SectionRunner::mapEntries(const std::vector<ListEntry>& entries, int width, const ReadEntry& read,
                                                std::stop_token stop) const {
    return mapConcurrently(entries, width, read, stop);
}

SectionRunner::Mapped SectionRunner::mapConcurrently(const std::vector<ListEntry>& entries, std::optional<int> width,
                                                     const ReadEntry& read, std::stop_token stop,
                                                     const Journals& journals) const {
    // An explicit width is raised to at least 1; the setting is clamped to [1, kMaxWorkers]; both
    // are capped at kMaxWorkers. Width 0 gives 1, and a setting of 100 gives 32.
    const int w = std::min(kMaxWorkers, width ? std::max(1, *width)
                                              : static_cast<int>(std::clamp<std::int64_t>(
                                                    context.job.options.maxConcurrentRequests, 1, kMaxWorkers)));
    const auto n = static_cast<std::int64_t>(entries.size());
    ConcurrentReads::Slots slots(entries.size());
    // Journalled items fill their slots before any read starts. Only the pending places are handed
    // to the readers.
    std::vector<std::size_t> pending = takeOverJournaled(context, definition.id, entries, slots);
    {
        std::optional<WorkerPool> ownPool;
        // A pool of its own is built only when none was given. It lives in this block, whose scope
        // ends before the final progress and the collect.
        WorkerPool& pool = m_pool ? *m_pool : ownPool.emplace();
        ConcurrentReads reads(
            entries, std::move(slots), std::move(pending),
            [&](const ListEntry& entry, std::stop_token token) {
                return readOne(context, definition.id, entry, read, journals, token);
            },
            [&](std::int64_t done) { progress(done, n); });
        // The slots are moved into ConcurrentReads and come back filled with items and errors.
        slots = reads.run(pool, static_cast<std::size_t>(w), stop);
    }
    // The final report is sent even when every entry was taken from the journal.
    progress(n, n);
    return collect(std::move(slots));
}

SectionRunner::ProResponse SectionRunner::proFetch(const std::string& path, const std::vector<orlim::QueryItem>& extra,
                                                   int pageSize, std::stop_token stop) const {
    auto query = [&](std::int64_t page) {
        // The query holds page and page-size first, then the caller's extra items.
        std::vector<orlim::QueryItem> items{{"page", std::to_string(page)}, {"page-size", std::to_string(pageSize)}};
        items.insert(items.end(), extra.begin(), extra.end());
        return items;
    };

    std::string data = context.pipeline->get(path, query(0), stop);
    JSONTree reply(orlim::parseJson(data));
    JSONTree results = reply["results"];
    auto first = results.array();
    // Without a "results" array, a reply that is itself an array is used as the elements. Any
    // other reply is returned as one raw document.
    if (!first) {
        if (auto elements = reply.array()) return {std::move(elements), {}};
        return {std::nullopt, std::move(data)};
    }

    std::vector<JSONTree> all = std::move(*first);
    const std::optional<std::int64_t> total = reply["totalCount"].integer();
    auto count = [&] { return static_cast<std::int64_t>(all.size()); };
    // An empty first page ends the listing at once.
    if (all.empty()) return {std::move(all), {}};
    // With totalCount, there are more pages while fewer elements than the total have arrived.
    // Without it, a full page suggests more: 200 of 200 fetches page 1, while 150 stops.
    const bool more = total ? count() < *total : count() >= pageSize;
    if (!more) return {std::move(all), {}};

    JSONTree previous = results;
    for (std::int64_t page = 1;; ++page) {
        orlim::throwIfCancelled(stop);
        // A server that ignores "page" would otherwise be read for ever.
        if (page >= kMaxPages) throw ListingError::tooManyPages(path, kMaxPages);
        data = context.pipeline->get(path, query(page), stop);
        JSONTree next(orlim::parseJson(data));
        JSONTree pageResults = next["results"];
        std::vector<JSONTree> elements = pageResults.array().value_or(std::vector<JSONTree>{});
        // A non-empty page identical to the previous one means the server is ignoring "page".
        if (!elements.empty() && *pageResults.raw() == *previous.raw()) {
            throw ListingError::repeatedPage(path, page);
        }
        const auto got = static_cast<std::int64_t>(elements.size());
        all.insert(all.end(), std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
        // Reports a total only, with done 0: totalCount when known, else the count so far.
        progress(0, total.value_or(count()));
        // Stops on an empty page, when the total is reached, or, without a total, on a short page.
        if (got == 0 || (total && count() >= *total) || (!total && got < pageSize)) break;
        // Only the latest page is kept for the repeat check.
        previous = pageResults;
    }
    return {std::move(all), {}};
}

std::vector<std::pair<std::string, std::optional<std::string>>> SectionRunner::classicEntries(std::string_view data,
                                                                                             const std::string& key) {
    const orlim::Json reply = orlim::parseJson(data);
    const orlim::Json* node = nullptr;
    if (reply.is_object()) {
        if (auto found = reply.find(key); found != reply.end()) node = &*found;
        // When the key is missing or null and the reply has exactly one member, that member is
        // used instead. For example, {"computer_list": [...]} is used under any key.
        if ((!node || node->is_null()) && reply.size() == 1) node = &reply.begin().value();
    }
    const orlim::Json* list = nullptr;
    if (node && node->is_array()) {
        list = node;
    } else if (node && node->is_object()) {
        for (const auto& member : node->items()) {
            if (member.value().is_array()) {
                list = &member.value();
                break;
            }
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    if (!list) return pairs;
    for (const auto& element : *list) {
        if (!element.is_object()) continue;
        auto id = textMember(element, "id");
        // Elements without a usable id are skipped. The name may be absent.
        if (!id) continue;
        auto idNode = element.find("id");
        if (!idNode->is_string() && !idNode->is_number()) continue;
        pairs.emplace_back(std::move(*id), textMember(element, "name"));
    }
    return pairs;
}

IndexItem SectionRunner::readClassicRecord(const ListEntry& entry, std::stop_token stop) const {
    const std::string bytes = context.pipeline->get(*entry.path, {}, stop);
    IndexItem item;
    item.id = entry.id;
    item.name = entry.name;
    // The record is stored under the role "classic". The object name returned by putObject goes
    // into the item.
    item.objects.emplace("classic", context.store.putObject(bytes));
    return item;
}

SectionResult SectionRunner::classicList(const SectionDefinition::ClassicList& kind, std::stop_token stop) const {
    const std::string data = context.pipeline->get("JSSResource/" + kind.list, {}, stop);
    std::vector<ListEntry> entries;
    for (auto& [id, name] : classicEntries(data, kind.key)) {
        // With id "12", the path is "JSSResource/<detail>/id/12". pathSegment keeps a hostile id
        // from leaving that path.
        std::string path = "JSSResource/" + kind.detail + "/id/" + pathSegment(id);
        entries.push_back(ListEntry{std::move(id), std::move(name), std::move(path), std::nullopt});
    }
    Mapped mapped = mapConcurrently(
        entries, std::nullopt, [this](const ListEntry& e, std::stop_token s) { return readClassicRecord(e, s); },
        stop);
    // The "{id}" template records where each item's record came from.
    return {{{"list", "JSSResource/" + kind.list}, {"classic", "JSSResource/" + kind.detail + "/id/{id}"}},
            std::move(mapped.items),
            std::move(mapped.errors)};
}

SectionResult SectionRunner::single(const std::string& path, const std::string& variant, std::stop_token stop) const {
    const std::string bytes = context.pipeline->get(path, {}, stop);
    IndexItem item;
    // A single-document section is one item with the fixed id "settings".
    item.id = "settings";
    item.name = definition.title;
    item.objects.emplace(variant, context.store.putObject(bytes));
    return {{{variant, path}}, {std::move(item)}, {}};
}

SectionResult SectionRunner::accounts(std::stop_token stop) const {
    const std::string data = context.pipeline->get("JSSResource/accounts", {}, stop);
    const orlim::Json reply = orlim::parseJson(data);
    static const struct {
        const char* prefix;
        const char* list;
        const char* segment;
    } kRows[] = {{"user", "users", "userid"}, {"group", "groups", "groupid"}};

    std::vector<ListEntry> entries;
    const orlim::Json* tree = nullptr;
    if (reply.is_object()) {
        if (auto found = reply.find("accounts"); found != reply.end()) tree = &*found;
    }
    for (const auto& row : kRows) {
        // Without an "accounts" object, neither row is tried.
        if (!tree || !tree->is_object()) break;
        auto list = tree->find(row.list);
        if (list == tree->end() || !list->is_array()) continue;
        for (const auto& element : *list) {
            if (!element.is_object()) continue;
            auto idNode = element.find("id");
            if (idNode == element.end() || !(idNode->is_string() || idNode->is_number())) continue;
            auto id = textMember(element, "id");
            if (!id) continue;
            // The prefix keeps user 5 and group 5 apart: "user:5" is read from
            // "JSSResource/accounts/userid/5".
            entries.push_back(ListEntry{std::string(row.prefix) + ":" + *id, textMember(element, "name"),
                                        "JSSResource/accounts/" + std::string(row.segment) + "/" +
                                            pathSegment(*id),
                                        std::nullopt});
        }
    }
    Mapped mapped = mapConcurrently(
        entries, std::nullopt, [this](const ListEntry& e, std::stop_token s) { return readClassicRecord(e, s); },
        stop);
    return {{{"list", "JSSResource/accounts"}, {"classic", "JSSResource/accounts/userid|groupid/{id}"}},
            std::move(mapped.items),
            std::move(mapped.errors)};
}

SectionResult SectionRunner::pro(const SectionDefinition::Pro& kind, std::stop_token stop) const {
    ProResponse response = proFetch(kind.path, {}, kProPageSize, stop);
    // A reply without a list is stored as the section's single "settings" item.
    if (!response.elements) {
        IndexItem item;
        item.id = "settings";
        item.name = definition.title;
        item.objects.emplace("pro", context.store.putObject(response.document));
        return {{{"pro", kind.path}}, {std::move(item)}, {}};
    }

    std::vector<ListEntry> entries;
    entries.reserve(response.elements->size());
    std::size_t position = 0;
    for (auto& element : *response.elements) {
        std::optional<std::string> id;
        for (const auto& key : kind.idKeys) {
            // The first id key present on the element wins, in idKeys order.
            if ((id = element.first({{key}}))) break;
        }
        ListEntry entry;
        // An element with no id gets its list position, so the third element becomes "item-2".
        entry.id = id ? *id : "item-" + std::to_string(position);
        // The name is the first of these keys present, or absent.
        entry.name = element.first({{"name"}, {"displayName"}, {"packageName"}, {"fileName"}});
        // The id comes from the server: one path segment, whatever it holds.
        if (kind.detail) entry.path = *kind.detail + "/" + pathSegment(entry.id);
        // The element itself is kept so that entries without a detail path can store it.
        entry.payload = std::move(element);
        entries.push_back(std::move(entry));
        ++position;
    }
    // Frees the moved-from element vector before the reads begin.
    response.elements.reset();

    Mapped mapped = mapConcurrently(
        entries, std::nullopt,
        [this](const ListEntry& entry, std::stop_token s) {
            std::string bytes;
            // With a detail path, the record is fetched. Otherwise the list element's serialized
            // form is stored.
            if (entry.path) {
                bytes = context.pipeline->get(*entry.path, {}, s);
            } else {
                auto serialized = entry.payload ? entry.payload->serialized() : std::nullopt;
                // readOne turns this throw into the entry's item error.
                if (!serialized) throw DownloadError::noSource("empty list element");
                bytes = std::move(*serialized);
            }
            IndexItem item;
            item.id = entry.id;
            item.name = entry.name;
            item.objects.emplace("pro", context.store.putObject(bytes));
            return item;
        },
        stop);
    std::map<std::string, std::string> sources{{"pro", kind.path}};
    // The detail template is recorded only when records are fetched per id.
    if (kind.detail) sources.emplace("detail", *kind.detail + "/{id}");
    return {std::move(sources), std::move(mapped.items), std::move(mapped.errors)};
}

}  // namespace velto
