// The device reader of the section runner: lists computers or mobile devices
// with their general inventory, takes over every device whose inventory marker
// matches the parent backup, and reads only the others. A listing of many
// thousand devices is read page by page and only what the run needs of each
// device is kept: the parsed pages would otherwise hold kilobytes per device.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string_view>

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

// Each listed device's inventory marker, by listing position, in one buffer.
// A device listed more than once takes the marker of its last listing, so
// every place of one id reads the same marker.
class ListedMarkers {
public:
    void clear() {
        m_bytes.clear();
        m_ends.clear();
        m_present.clear();
        m_redirects.clear();
    }
    void push(const std::optional<std::string>& marker) {
        if (marker) m_bytes += *marker;
        if (m_bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("device listing too long");
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        m_present.push_back(marker.has_value());
    }
    // Sends every place of a repeated id to the last of them; ids found by
    // sorting the places, which costs no more than the places themselves.
    void settle(const std::vector<ListEntry>& entries) {
        m_bytes.shrink_to_fit();
        m_ends.shrink_to_fit();
        m_present.shrink_to_fit();
        std::vector<std::uint32_t> order(entries.size());
        std::iota(order.begin(), order.end(), 0U);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return entries[a].id < entries[b].id; });
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i + 1;
            while (j < order.size() && entries[order[j]].id == entries[order[i]].id) ++j;
            for (std::size_t k = i; k + 1 < j; ++k) m_redirects.emplace_back(order[k], order[j - 1]);
            i = j;
        }
        std::sort(m_redirects.begin(), m_redirects.end());
    }
    std::optional<std::string> at(std::size_t place) const {
        const auto redirect = std::lower_bound(m_redirects.begin(), m_redirects.end(),
                                               std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(place), 0U));
        if (redirect != m_redirects.end() && redirect->first == place) place = redirect->second;
        if (!m_present[place]) return std::nullopt;
        const std::uint32_t start = place == 0 ? 0 : m_ends[place - 1];
        return std::string(m_bytes, start, m_ends[place] - start);
    }

private:
    std::string m_bytes;
    std::vector<std::uint32_t> m_ends;  // where each place's marker ends in m_bytes
    std::vector<bool> m_present;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_redirects;  // place, place whose marker it takes
};

}  // namespace

SectionResult SectionRunner::devices(SectionDefinition::DeviceKind kind, std::stop_token stop) const {
    const DeviceSpec& s = spec(kind);
    // Read before the listing, so that its peak and the listing's never meet;
    // everything the concurrent reads share is built before them and only
    // read there.
    const ParentItems& parent = parentItems();

    std::vector<ListEntry> entries;
    ListedMarkers markers;
    auto take = [&](const std::vector<JSONTree>& elements) {
        for (const auto& element : elements) {
            auto id = element.first(s.idPaths);
            if (!id) continue;
            ListEntry entry;
            entry.id = std::move(*id);
            entry.name = element.first(s.namePaths);
            markers.push(element.first(s.markerPaths));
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
    markers.settle(entries);

    const BackupOptions& options = context.job.options;
    const bool reuse = context.reuseParentObjects && !options.forceFullDeviceRefresh;
    const bool withClassic = options.includeClassicDeviceRecords;
    const bool simulation = context.isSimulation();

    auto readDevice = [&](const ListEntry& entry, std::stop_token token) -> IndexItem {
        // The reads are handed the listing's own entries.
        const std::optional<std::string> marker = markers.at(static_cast<std::size_t>(&entry - entries.data()));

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
