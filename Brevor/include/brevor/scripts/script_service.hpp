// The scripts of one Jamf Pro server: pages, an exact search by name, reads,
// creates, full replaces and deletes. A value holding the client; any number of threads may use it.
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

#include "brevor/scripts/script.hpp"
#include "brevor/services/page_query.hpp"

namespace brevor {

class APIClient;

class ScriptService {
public:
    static constexpr std::string_view kPath = "api/v1/scripts";

    explicit ScriptService(std::shared_ptr<const APIClient> client);

    // "filter" and "sort" are sent when given, also when empty.
    ScriptsSearchResults list(std::int64_t page, std::int64_t pageSize, const std::optional<std::string>& filter = std::nullopt,
              const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    Script get(std::string_view id, std::stop_token stop = {}) const;
    // Of the first 100 the server matches, those whose name is
    // exactly `name` (canonically equal, letter case counting), in server order.
    std::vector<Script> search(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;
    // The new object's id.
    std::string create(const Script& record, std::stop_token stop = {}) const;
    // A full replace, members the record does not model included; answered
    // with the object as stored. A record with an empty id takes `id`; one
    // with another id throws std::invalid_argument and nothing is sent.
    Script update(std::string_view id, const Script& record, std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
