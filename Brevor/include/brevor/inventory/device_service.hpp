// The Jamf Pro computer inventory: pages of computers, a serial-number search,
// reads, deletes and the general-section update, and a computer's policy log
// from the Classic API. A value holding the client; any number of threads may
// use it at once.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/inventory/device.hpp"
#include "brevor/inventory/policy_log_entry.hpp"
#include "brevor/services/page_query.hpp"

namespace brevor {

class APIClient;

class DeviceService {
public:
    static constexpr std::string_view kPath = "api/v1/computers-inventory";

    explicit DeviceService(std::shared_ptr<const APIClient> client);

    // One page; sections, filter and sort go to the server as given.
    DevicePage list(const PageQuery& query, std::stop_token stop = {}) const;
    // Up to 100 computers with GENERAL and HARDWARE whose serial number the
    // server matches; empty when none does.
    std::vector<Device> search(std::string_view serialNumber, std::stop_token stop = {}) const;
    Device get(std::string_view id, const std::vector<std::string>& sections = {}, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;
    // The Classic API's policy log of the computer, in server order.
    std::vector<PolicyLogEntry> policyLogs(std::string_view id, std::stop_token stop = {}) const;
    // PATCHes the given general members (none: an empty "general"), then reads
    // the computer back. A read-back that fails or is stopped after the PATCH
    // was accepted throws PartiallyAppliedError, since the change is stored.
    Device updateGeneral(std::string_view id, const std::optional<std::string>& name,
                         const std::optional<std::string>& assetTag, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
