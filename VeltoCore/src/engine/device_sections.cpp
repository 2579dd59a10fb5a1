// The device reader of the section runner: lists computers or mobile devices
// with their general inventory, takes over every device whose inventory marker
// matches the parent backup, and reads only the others.
#include <unordered_map>

#include "veltocore/engine/request_outcome.hpp"
#include "veltocore/engine/section_runner.hpp"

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

}  // namespace

SectionResult SectionRunner::devices(SectionDefinition::DeviceKind kind, std::stop_token stop) const {
    const DeviceSpec& s = spec(kind);
    std::string used = s.list;
    ProResponse response;
    try {
        response = proFetch(s.list, s.listQuery, kDevicePageSize, stop);
    } catch (...) {
        const RequestOutcome outcome = RequestOutcome::classify(std::current_exception());
        if (outcome.kind != RequestOutcome::Kind::notFound || !s.fallbackList) throw;
        used = *s.fallbackList;
        response = proFetch(used, {}, kDevicePageSize, stop);
    }
    if (!response.elements) return {};

    // Everything the concurrent reads share is built here and only read there.
    const std::optional<SectionIndex>& parent = parentIndex();
    std::unordered_map<std::string, const IndexItem*> parentItems;
    if (parent) {
        parentItems.reserve(parent->items.size());
        for (const auto& item : parent->items) parentItems.emplace(item.id, &item);
    }
    std::unordered_map<std::string, std::string> markers;
    std::vector<ListEntry> entries;
    entries.reserve(response.elements->size());
    for (const auto& element : *response.elements) {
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
    response.elements.reset();

    const BackupOptions& options = context.job.options;
    const bool reuse = context.reuseParentObjects && !options.forceFullDeviceRefresh;
    const bool withClassic = options.includeClassicDeviceRecords;
    const bool simulation = context.isSimulation();

    auto readDevice = [&](const ListEntry& entry, std::stop_token token) -> IndexItem {
        const auto markerFound = markers.find(entry.id);
        const std::optional<std::string> marker =
            markerFound == markers.end() ? std::nullopt : std::optional<std::string>(markerFound->second);

        if (reuse && marker) {
            const auto p = parentItems.find(entry.id);
            if (p != parentItems.end()) {
                const IndexItem& previous = *p->second;
                const bool usable = previous.marker == marker && previous.objects.contains("pro") &&
                                    (!withClassic || previous.objects.contains("classic")) &&
                                    std::all_of(previous.objects.begin(), previous.objects.end(), [&](const auto& o) {
                                        return context.store.hasObject(o.second, true);
                                    });
                if (usable) {
                    IndexItem item = previous;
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

    Mapped mapped = mapConcurrently(entries, std::nullopt, readDevice, stop);
    return {{{"list", used}, {"pro", s.detail("{id}")}, {"classic", s.classic("{id}")}},
            std::move(mapped.items),
            std::move(mapped.errors)};
}

}  // namespace velto
