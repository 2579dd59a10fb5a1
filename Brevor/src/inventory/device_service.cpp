/*
 * Provides computer inventory operations for one API client. Listing, serial-number search,
 * fetching and removal go through a JsonCollection of Device at kPath. Policy logs come from the
 * classic computer history endpoint. updateGeneral patches the general section and then reads the
 * device back. The only state is the shared client.
 */
#include "brevor/inventory/device_service.hpp"

#include <orlim/cancellation.hpp>

#include "brevor/inventory/device_json.hpp"
#include "brevor/inventory/policy_log_entry_json.hpp"
#include "brevor/services/json_collection.hpp"
#include "brevor/services/partially_applied_error.hpp"

namespace brevor {

namespace {

JsonCollection<Device> computers(const std::shared_ptr<const APIClient>& client) {
    // A collection is built on each call; it just wraps the client and kPath.
    return JsonCollection<Device>(client, std::string(DeviceService::kPath));
}

std::vector<orlim::QueryItem> sectionItems(const std::vector<std::string>& sections) {
    std::vector<orlim::QueryItem> items;
    // Each section becomes its own "section" query item, so {"GENERAL", "HARDWARE"} yields two
    // items with the same name.
    for (const auto& section : sections) items.push_back({"section", section});
    return items;
}

}  // namespace

DeviceService::DeviceService(std::shared_ptr<const APIClient> client) : m_client(std::move(client)) {}

DevicePage DeviceService::list(const PageQuery& query, std::stop_token stop) const {
    return computers(m_client).list(query, stop);
}

std::vector<Device> DeviceService::search(std::string_view serialNumber, std::stop_token stop) const {
    PageQuery query;
    // Search reads a single page of up to 100 devices, with only the general and hardware
    // sections, filtered on the exact serial number. That page's results are returned as they are.
    query.pageSize = 100;
    query.sections = {"GENERAL", "HARDWARE"};
    query.filter = RSQLFilter::equals("hardware.serialNumber", serialNumber);
    return list(query, stop).results;
}

Device DeviceService::get(std::string_view id, const std::vector<std::string>& sections, std::stop_token stop) const {
    return computers(m_client).get(id, sectionItems(sections), stop);
}

void DeviceService::remove(std::string_view id, std::stop_token stop) const {
    computers(m_client).remove(id, stop);
}

std::vector<PolicyLogEntry> DeviceService::policyLogs(std::string_view id, std::stop_token stop) const {
    // The id goes through pathSegment into a classic path; the reply nests the logs under
    // computer_history.policy_logs.
    Endpoint endpoint("JSSResource/computerhistory/id/" + Endpoint::pathSegment(id) + "/subset/PolicyLogs");
    return m_client->send<ComputerHistoryPolicyLogsResponse>(endpoint, stop).computerHistory.policyLogs;
}

Device DeviceService::updateGeneral(std::string_view id, const std::optional<std::string>& name,
                                    const std::optional<std::string>& assetTag, std::stop_token stop) const {
    // Only the given fields go into the general object, so a nullopt field is absent from the
    // PATCH body. With neither field given, the body is {"general": {}}.
    orlim::Json general = orlim::Json::object();
    if (name) general["name"] = *name;
    if (assetTag) general["assetTag"] = *assetTag;
    const std::string body = m_client->encodeJson(orlim::Json{{"general", std::move(general)}});
    m_client->send(Endpoint("api/v4/computers-inventory-detail/" + Endpoint::pathSegment(id), Endpoint::Method::patch,
                            {}, body),
                   stop);
    // The change is stored from here on: a failed or stopped read-back must
    // not pass for a change that was never made.
    try {
        // Passing no sections reads the device without any section items.
        return get(id, {}, stop);
    } catch (const orlim::Cancelled&) {
        throw PartiallyAppliedError(std::string(id),
                                    "The change to computer " + std::string(id) +
                                        " was applied, but reading it back was cancelled",
                                    std::current_exception());
    } catch (const std::exception& error) {
        throw PartiallyAppliedError(std::string(id),
                                    "The change to computer " + std::string(id) +
                                        " was applied, but reading it back failed: " + error.what(),
                                    std::current_exception());
    }
}

}  // namespace brevor
