// The macOS configuration profiles of one Jamf Pro server through the Classic
// API: the list, reads by id and by name, deletes, replacing a profile's
// general section and scope, and creates. A value holding the client; any
// number of threads may use it.
//
// Names reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled. A body that XML cannot carry
// throws XMLTextError before anything is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "brevor/profiles/configuration_profile.hpp"
#include "brevor/profiles/configuration_profile_general_write.hpp"

namespace brevor {

class APIClient;

class ConfigurationProfileService {
public:
    static constexpr std::string_view kPath = "JSSResource/osxconfigurationprofiles";

    explicit ConfigurationProfileService(std::shared_ptr<const APIClient> client);

    std::vector<ConfigurationProfileSummary> list(std::stop_token stop = {}) const;
    ConfigurationProfileDetail get(std::int64_t id, std::stop_token stop = {}) const;
    ConfigurationProfileDetail get(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::int64_t id, std::stop_token stop = {}) const;
    // Replaces the general members the write sets and, when given, the scope.
    void updateGeneral(std::int64_t id, const ConfigurationProfileGeneralWrite& write,
                       const std::optional<ClassicAPIScopeWrite>& scope, std::stop_token stop = {}) const;
    // The new profile's id. A reply without a positive id in its first <id>
    // is decodingFailed "Could not find <id> in configuration profile create
    // response"; the profile may exist on the server all the same.
    std::int64_t create(const ConfigurationProfileGeneralWrite& write, const std::optional<ClassicAPIScopeWrite>& scope,
                        std::stop_token stop = {}) const;

private:
    std::shared_ptr<const APIClient> m_client;
};

}  // namespace brevor
