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
#include "brevor/services/classic_collection_service.hpp"

namespace brevor {

class APIClient;

extern template class ClassicCollectionService<ConfigurationProfileDetail, ConfigurationProfileGeneralWrite>;

class ConfigurationProfileService : public ClassicCollectionService<ConfigurationProfileDetail, ConfigurationProfileGeneralWrite> {
public:
    static constexpr std::string_view kPath = "JSSResource/osxconfigurationprofiles";

    explicit ConfigurationProfileService(std::shared_ptr<const APIClient> client);

    std::vector<ConfigurationProfileSummary> list(std::stop_token stop = {}) const;
};

}  // namespace brevor
