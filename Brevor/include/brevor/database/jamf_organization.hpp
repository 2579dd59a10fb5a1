// One configured Jamf Pro organisation as stored in the local database: its
// name, server, API client ID, optional client name and two times. The client
// secret is never part of it (see OrgManager). Not thread-safe: used on the
// thread of the context that holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/uuid.hpp>

#include "brevor/database/persistent_model.hpp"

namespace brevor {

class JamfOrganization final : public PersistentModel {
    struct Token {};

public:
    // Attribute indexes, in declared order (the order of the stored columns).
    struct Attribute {
        enum : std::size_t { id, name, baseURLString, clientID, createdAt, lastUsedAt, clientName };
    };

    static std::shared_ptr<JamfOrganization> make(orlim::Uuid id, std::string name, std::string baseURLString,
                                                  std::string clientID, orlim::SysTime createdAt,
                                                  std::optional<orlim::SysTime> lastUsedAt,
                                                  std::optional<std::string> clientName);
    static const ModelEntity& entityDescription();

    explicit JamfOrganization(Token);

    orlim::Uuid id() const { return read<orlim::Uuid>(Attribute::id); }
    void setID(const orlim::Uuid& value) { write(Attribute::id, value); }
    std::string name() const { return read<std::string>(Attribute::name); }
    void setName(std::string value) { write(Attribute::name, std::move(value)); }
    std::string baseURLString() const { return read<std::string>(Attribute::baseURLString); }
    void setBaseURLString(std::string value) { write(Attribute::baseURLString, std::move(value)); }
    std::string clientID() const { return read<std::string>(Attribute::clientID); }
    void setClientID(std::string value) { write(Attribute::clientID, std::move(value)); }
    orlim::SysTime createdAt() const { return read<orlim::SysTime>(Attribute::createdAt); }
    void setCreatedAt(orlim::SysTime value) { write(Attribute::createdAt, value); }
    std::optional<orlim::SysTime> lastUsedAt() const { return read<std::optional<orlim::SysTime>>(Attribute::lastUsedAt); }
    void setLastUsedAt(std::optional<orlim::SysTime> value) { write(Attribute::lastUsedAt, value); }
    std::optional<std::string> clientName() const { return read<std::optional<std::string>>(Attribute::clientName); }
    void setClientName(std::optional<std::string> value) { write(Attribute::clientName, std::move(value)); }

    // The server's URL when baseURLString is a usable base URL: https, or
    // plain http to this machine only (a secret sent in clear over the
    // network is never an option). Nothing otherwise, an empty text included.
    std::optional<std::string> baseURL() const;
};

}  // namespace brevor
