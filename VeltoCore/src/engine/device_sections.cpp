// The device reader of the section runner: lists computers or mobile devices
// with their general inventory, takes over every device whose inventory marker
// matches the parent backup, and reads only the others. A listing of many
// thousand devices is read page by page and only what the run needs of each
// device is kept: the parsed pages would otherwise hold kilobytes per device.
#include <functional>
#include <string_view>
#include <unordered_map>

#include <orlim/cancellation.hpp>
#include <orlim/json.hpp>

#include "engine/listing_error.hpp"
#include "veltocore/requests/request_outcome.hpp"
#include "engine/section_runner.hpp"

namespace velto {

namespace {

using KeyPaths = std::vector<std::vector<std::string>>;

// Where and how one kind of device is read.
struct DeviceSpec {
    std::string list;
    std::vector<orlim::QueryItem> listQuery;
    std::optional<std::string> fallbackList;
    KeyPaths idPaths;
    KeyPaths namePaths;
    KeyPaths markerPaths;
    std::string detailPrefix;
    std::string detailSuffix;
    std::string classicPrefix;

    std::string detail(std::string_view id) const { return detailPrefix + std::string(id) + detailSuffix; }
    std::string classic(std::string_view id) const { return classicPrefix + std::string(id); }
};

const DeviceSpec& spec(SectionDefinition::DeviceKind kind) {
    static const DeviceSpec computers{
        "api/v1/computers-inventory",
        {{"section", "GENERAL"}, {"sort", "id:asc"}},
        std::nullopt,
        {{"id"}},
        {{"general", "name"}},
        {{"general", "reportDate"}, {"general", "lastReportedDate"}},
        "api/v1/computers-inventory-detail/",
        "",
        "JSSResource/computers/id/"};
    static const DeviceSpec mobileDevices{
        "api/v2/mobile-devices/detail",
        {{"section", "GENERAL"}},
        "api/v2/mobile-devices",
        {{"mobileDeviceId"}, {"id"}},
        {{"general", "displayName"}, {"name"}},
        {{"general", "lastInventoryUpdateDate"}, {"general", "lastInventoryUpdateTimestamp"}},
        "api/v2/mobile-devices/",
        "/detail",
        "JSSResource/mobiledevices/id/"};
    return kind == SectionDefinition::DeviceKind::computers ? computers : mobileDevices;
}

// Reads a listing as SectionRunner::proFetch does, pages, page cap, repeated
// pages and all, but hands each page's elements to `take` as it comes and
// keeps no page but the one before. False when the first reply is no list.
bool readPages(RequestPipeline& pipeline, const std::string& path, const std::vector<orlim::QueryItem>& extra,
               int pageSize, std::stop_token stop, const std::function<void(std::int64_t)>& progress,
               const std::function<void(const std::vector<JSONTree>&)>& take) {
    auto query = [&](std::int64_t page) {
        std::vector<orlim::QueryItem> items{{"page", std::to_string(page)}, {"page-size", std::to_string(pageSize)}};
        items.insert(items.end(), extra.begin(), extra.end());
        return items;
    };

    JSONTree previous;
    std::optional<std::int64_t> total;
    {
        JSONTree reply(orlim::parseJson(pipeline.get(path, query(0), stop)));
        previous = reply["results"];
        auto first = previous.array();
        if (!first) {
            auto elements = reply.array();
            if (elements) take(*elements);
            return elements.has_value();
        }
        take(*first);
        total = reply["totalCount"].integer();
        const auto got = static_cast<std::int64_t>(first->size());
        if (got == 0 || !(total ? got < *total : got >= pageSize)) return true;
    }

    std::int64_t count = static_cast<std::int64_t>(previous.array()->size());
    for (std::int64_t page = 1;; ++page) {
        orlim::throwIfCancelled(stop);
        // A server that ignores "page" would otherwise be read for ever.
        if (page >= SectionRunner::kMaxPages) throw ListingError::tooManyPages(path, SectionRunner::kMaxPages);
        JSONTree next(orlim::parseJson(pipeline.get(path, query(page), stop)));
        JSONTree pageResults = next["results"];
        std::vector<JSONTree> elements = pageResults.array().value_or(std::vector<JSONTree>{});
        if (!elements.empty() && *pageResults.raw() == *previous.raw()) {
            throw ListingError::repeatedPage(path, page);
        }
        const auto got = static_cast<std::int64_t>(elements.size());
        count += got;
        take(elements);
        progress(total.value_or(count));
        if (got == 0 || (total && count >= *total) || (!total && got < pageSize)) break;
        previous = std::move(pageResults);
    }
    return true;
}

}  // namespace

SectionResult SectionRunner::devices(SectionDefinition::DeviceKind kind, std::stop_token stop) const {
    const DeviceSpec& s = spec(kind);
    std::vector<ListEntry> entries;
    std::unordered_map<std::string, std::string> markers;
    auto take = [&](const std::vector<JSONTree>& elements) {
        for (const auto& element : elements) {
            auto id = element.first(s.idPaths);
            if (!id) continue;
            ListEntry entry;
            entry.id = *id;
            entry.name = element.first(s.namePaths);
            if (auto marker = element.first(s.markerPaths)) {
                markers.insert_or_assign(*id, std::move(*marker));
            } else {
                markers.erase(*id);
            }
            entries.push_back(std::move(entry));
        }
    };
    auto list = [&](const std::string& path, const std::vector<orlim::QueryItem>& query) {
        entries.clear();
        markers.clear();
        return readPages(*context.pipeline, path, query, kDevicePageSize, stop,
                         [this](std::int64_t total) { progress(0, total); }, take);
    };

    std::string used = s.list;
    bool listed = false;
    try {
        listed = list(s.list, s.listQuery);
    } catch (...) {
        const RequestOutcome outcome = RequestOutcome::classify(std::current_exception());
        if (outcome.kind != RequestOutcome::Kind::notFound || !s.fallbackList) throw;
        used = *s.fallbackList;
        listed = list(used, {});
    }
    if (!listed) return {};
    entries.shrink_to_fit();

    // Everything the concurrent reads share is built here and only read there.
    const ParentItems& parent = parentItems();

    const BackupOptions& options = context.job.options;
    const bool reuse = context.reuseParentObjects && !options.forceFullDeviceRefresh;
    const bool withClassic = options.includeClassicDeviceRecords;
    const bool simulation = context.isSimulation();

    auto readDevice = [&](const ListEntry& entry, std::stop_token token) -> IndexItem {
        const auto markerFound = markers.find(entry.id);
        const std::optional<std::string> marker =
            markerFound == markers.end() ? std::nullopt : std::optional<std::string>(markerFound->second);

        if (reuse && marker) {
            if (const std::optional<ParentItems::Item> previous = parent.find(entry.id)) {
                // A device item with a file is not one this reader wrote: read it afresh.
                const bool usable = previous->marker == marker && !previous->hasFile && previous->hasObject("pro") &&
                                    (!withClassic || previous->hasObject("classic")) &&
                                    std::all_of(previous->objects.begin(), previous->objects.end(), [&](const auto& o) {
                                        return context.store.hasObject(o.second, true);
                                    });
                if (usable) {
                    IndexItem item = previous->toIndexItem();
                    if (entry.name) item.name = entry.name;
                    return item;
                }
            }
        }

        IndexItem item;
        item.id = entry.id;
        item.name = entry.name;
        item.marker = marker;
        if (simulation) {
            item.objects.emplace("pro", "unread:" + marker.value_or("-"));
            return item;
        }
        const std::string segment = pathSegment(entry.id);
        item.objects.emplace("pro", context.store.putObject(context.pipeline->get(s.detail(segment), {}, token)));
        if (withClassic) {
            try {
                item.objects.emplace("classic",
                                     context.store.putObject(context.pipeline->get(s.classic(segment), {}, token)));
            } catch (...) {
                const auto outcome = RequestOutcome::classify(std::current_exception()).kind;
                if (outcome != RequestOutcome::Kind::notPermitted && outcome != RequestOutcome::Kind::notFound) throw;
            }
        }
        return item;
    };

    // A device taken over from the parent is taken over again on resume,
    // without a request: its journal line, one per device of an unchanged
    // run, is left out.
    auto journals = [&](const ListEntry& entry, const IndexItem& item) {
        const std::optional<ParentItems::Item> p = parent.find(entry.id);
        return !p || p->marker != item.marker ||
               !std::equal(p->objects.begin(), p->objects.end(), item.objects.begin(), item.objects.end(),
                           [](const auto& theirs, const auto& ours) {
                               return theirs.first == ours.first && theirs.second == ours.second;
                           });
    };
    Mapped mapped = mapConcurrently(entries, std::nullopt, readDevice, stop, journals);
    return {{{"list", used}, {"pro", s.detail("{id}")}, {"classic", s.classic("{id}")}},
            std::move(mapped.items),
            std::move(mapped.errors)};
}

}  // namespace velto
