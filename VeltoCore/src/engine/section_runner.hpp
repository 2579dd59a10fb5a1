// Reads one section of a backup run and turns it into the section's index and
// summary: picks the reader for the section's kind, lists the objects, reads
// their records with bounded concurrency through the run's pipeline, stores
// and journals each one, and marks changes against the parent backup. Change
// detection is a static operation here too. A runner is used by one thread;
// mapConcurrently calls its read operation from worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orlim/http/url_encoding.hpp>

#include "veltocore/archive/change_counts.hpp"
#include "archive/json_tree.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "engine/entry_mapper.hpp"
#include "engine/list_entry.hpp"
#include "engine/parent_items.hpp"
#include "engine/run_context.hpp"
#include "veltocore/catalog/section_definition.hpp"
#include "engine/section_result.hpp"
#include "engine/worker_pool.hpp"

namespace velto {

class SectionRunner : public EntryMapper {
public:
    // One Jamf Pro API resource: the elements of all its pages (or of a reply
    // that is an array), or the reply as one document.
    struct ProResponse {
        std::optional<std::vector<JSONTree>> elements;
        std::string document;  // the body when `elements` is absent
    };

    // A listing that needs more pages than this is given up.
    static constexpr std::int64_t kMaxPages = 5000;
    static constexpr int kProPageSize = 200;
    static constexpr int kDevicePageSize = 500;
    // Threads reading one section at most, whatever a forced request limit
    // says; the run's request limiter still allows the setting's number.
    static constexpr int kMaxWorkers = 32;

    SectionDefinition definition;
    // The run's context, which outlives the runner: its journalled items may
    // be many, so runners share it rather than copy it.
    const RunContext& context;

    // Concurrent reads run on `pool` when one is given (the run's, which
    // must outlive the runner), else on threads of their own.
    SectionRunner(SectionDefinition definition, const RunContext& context, WorkerPool* pool = nullptr);

    // Reads the section, writes sections/<id>.json into the run's work folder
    // and returns the summary. A listing that is refused, missing or broken
    // becomes the summary's status. Throws orlim::Cancelled once `stop` is
    // requested, and the error of writing the index.
    SectionSummary run(std::stop_token stop);

    // Reads every entry with at most `width` reads in flight (absent: the
    // run's maxConcurrentRequests; below 1: one), reusing the items an
    // interrupted attempt journalled, journalling each new item and turning
    // failed reads into item errors. Sends progress every 25 items and at the
    // end from the calling thread. Throws orlim::Cancelled when a read is
    // cancelled, after the other reads have stopped.
    // `journals`, when given, says whether an item read is journalled: one
    // left out is read again on resume, so only items rebuilt there without
    // a request (taken over from the parent backup) should be.
    using Journals = std::function<bool(const ListEntry&, const IndexItem&)>;
    Mapped mapConcurrently(const std::vector<ListEntry>& entries, std::optional<int> width, const ReadEntry& read,
                           std::stop_token stop, const Journals& journals = {}) const;
    // mapConcurrently with every new item journalled.
    Mapped mapEntries(const std::vector<ListEntry>& entries, int width, const ReadEntry& read,
                      std::stop_token stop) const override;

    // All pages of a Jamf Pro API resource ("page", "page-size", then
    // `extra`). Throws the request's or the parser's error, ListingError for a
    // server that repeats a page or sends more than kMaxPages, and
    // orlim::Cancelled.
    ProResponse proFetch(const std::string& path, const std::vector<orlim::QueryItem>& extra, int pageSize,
                         std::stop_token stop) const;

    // The (id, name) pairs of a Classic API list reply. Throws orlim::JsonError
    // when the body is not JSON.
    static std::vector<std::pair<std::string, std::optional<std::string>>> classicEntries(std::string_view data,
                                                                                         const std::string& key);

    // An id from a listing as exactly one segment of a request path, so that
    // whatever a server sends as an id, the request stays on the object's own
    // path.
    static std::string pathSegment(std::string_view id);

    // Marks every item of `index` new, changed or unchanged against the
    // parent's item of the same id (the first one when the parent repeats an
    // id), replaces `index.removed` with the parent's items whose id is gone,
    // in the parent's order, and returns the section's counts (`failed` =
    // the index's errors). Equal object names mean equal content, so only the
    // objects map and the package file's SHA-256 decide, unless the parent
    // names its objects another way (sealed against plain): then
    // `sameContent(name, parentName)` is asked for each name that differs.
    // Never fails.
    using SameContent = std::function<bool(const std::string& name, const std::string& parentName)>;
    static ChangeCounts applyDelta(SectionIndex& index, const ParentItems& parent,
                                   const SameContent& sameContent = {});
    static ChangeCounts applyDelta(SectionIndex& index, const std::optional<SectionIndex>& parent,
                                   const SameContent& sameContent = {});

private:
    SectionResult read(std::stop_token stop);
    // How applyDelta compares content when the parent names objects another way; empty when it does not.
    SameContent parentNamesOtherwise() const;
    SectionResult classicList(const SectionDefinition::ClassicList& kind, std::stop_token stop) const;
    SectionResult single(const std::string& path, const std::string& variant, std::stop_token stop) const;
    SectionResult accounts(std::stop_token stop) const;
    SectionResult pro(const SectionDefinition::Pro& kind, std::stop_token stop) const;
    SectionResult devices(SectionDefinition::DeviceKind kind, std::stop_token stop) const;
    SectionResult files(std::stop_token stop);

    IndexItem readClassicRecord(const ListEntry& entry, std::stop_token stop) const;
    void progress(std::int64_t done, std::int64_t total) const;
    // The parent backup's index of this section, read once: the device
    // reader and the change marks both need it, and it may be large.
    const ParentItems& parentItems() const;

    WorkerPool* m_pool = nullptr;
    mutable std::optional<ParentItems> m_parentItems;
};

}  // namespace velto
