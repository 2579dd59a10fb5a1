// Where OrgManager keeps each organisation's client secret: one item per
// organisation id and key name. Implementations must be safe to use from any
// thread, since token requests read secrets on their own threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <orlim/uuid.hpp>

namespace brevor {

class OrganizationSecretStore {
public:
    virtual ~OrganizationSecretStore() = default;

    // Stores the secret, replacing an earlier one; an empty text is a secret
    // like any other. Throws the store's own error.
    virtual void setSecret(std::string_view secret, const orlim::Uuid& orgID, std::string_view key) const = 0;
    // The secret, or nothing when none is stored. Throws the store's own error.
    virtual std::optional<std::string> secret(const orlim::Uuid& orgID, std::string_view key) const = 0;
    // Removes the item; a missing item is no error. Throws the store's own error.
    virtual void deleteSecret(const orlim::Uuid& orgID, std::string_view key) const = 0;
};

}  // namespace brevor
