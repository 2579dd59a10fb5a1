// The computer extension attribute definitions of one Jamf Pro server: pages,
// an exact search by name, reads, creates, full replaces and deletes. A value holding the client; any number of threads may use it.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/extension_attributes/computer_extension_attribute.hpp"
#include "brevor/services/page_query.hpp"

namespace brevor {

class APIClient;

class ComputerExtensionAttributeService {
public:
    static constexpr std::string_view kPath = "api/v1/computer-extension-attributes";

    explicit ComputerExtensionAttributeService(std::shared_ptr<const APIClient> client);

    // "filter" and "sort" are sent when given, also when empty.
    ComputerExtensionAttributeSearchResults list(std::int64_t page, std::int64_t pageSize, const std::optional<std::string>& filter = std::nullopt,
              const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    ComputerExtensionAttribute get(std::string_view id, std::stop_token stop = {}) const;
    // Of the first 100 the server matches, those whose name is
    // exactly `name` (canonically equal, letter case counting), in server order.
    std::vector<ComputerExtensionAttribute> search(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;
    // The new object's id.
    std::string create(const ComputerExtensionAttribute& record, std::stop_token stop = {}) const;
    // A full replace, members the record does not model included; answered
    // with the object as stored. A record with an empty id takes `id`; one
    // with another id throws std::invalid_argument and nothing is sent.
    ComputerExtensionAttribute update(std::string_view id, const ComputerExtensionAttribute& record, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
