// An organisation the administrator manages, as a host hands it to
// OrgManager::syncManagedOrganizations. It carries no secret. A plain value;
// thread-safe.
#pragma once

#include <optional>
#include <string>

#include <orlim/uuid.hpp>

namespace brevor {

struct ManagedOrganizationSpec {
    orlim::Uuid id;
    std::string name;
    std::string baseURL;  // stored in the record as given
    std::string clientID;
    std::optional<std::string> clientName;

    bool operator==(const ManagedOrganizationSpec&) const = default;
};

}  // namespace brevor
