/*
 * Describes how an organization record is stored and builds such records. A static entity lists
 * seven attributes: id is unique, and lastUsedAt and clientName may be empty. It also holds a
 * factory that makes a blank record for each fetched row. make fills a new record through its
 * setters. baseURL derives a URL from the stored string on each call.
 */
#include "brevor/database/jamf_organization.hpp"

#include "database/base_url.hpp"

namespace brevor {

const ModelEntity& JamfOrganization::entityDescription() {
    using Kind = ModelAttribute::Kind;
    // Built once, on the first call, and then returned on every call. ModelContext finds entities
    // by address, so each caller must get this same object.
    static const ModelEntity entity{
        "JamfOrganization",
        {
            {"id", Kind::uuid, false, true, std::nullopt},
            {"name", Kind::text, false, false, std::nullopt},
            {"baseURLString", Kind::text, false, false, std::nullopt},
            {"clientID", Kind::text, false, false, std::nullopt},
            {"createdAt", Kind::date, false, false, std::nullopt},
            {"lastUsedAt", Kind::date, true, false, std::nullopt},
            {"clientName", Kind::text, true, false, std::nullopt},
        },
        [] { return std::make_shared<JamfOrganization>(Token{}); },
    };
    return entity;
}

JamfOrganization::JamfOrganization(Token) : PersistentModel(entityDescription()) {}

// Builds a record that belongs to no context. It is stored only after ModelContext::insert and
// then save.
std::shared_ptr<JamfOrganization> JamfOrganization::make(orlim::Uuid id, std::string name, std::string baseURLString,
                                                         std::string clientID, orlim::SysTime createdAt,
                                                         std::optional<orlim::SysTime> lastUsedAt,
                                                         std::optional<std::string> clientName) {
    auto organization = std::make_shared<JamfOrganization>(Token{});
    organization->setID(id);
    organization->setName(std::move(name));
    organization->setBaseURLString(std::move(baseURLString));
    organization->setClientID(std::move(clientID));
    organization->setCreatedAt(createdAt);
    organization->setLastUsedAt(lastUsedAt);
    organization->setClientName(std::move(clientName));
    return organization;
}

// Not stored itself: recomputed from baseURLString on each call by detail::usableBaseURL.
std::optional<std::string> JamfOrganization::baseURL() const {
    return detail::usableBaseURL(baseURLString());
}

}  // namespace brevor
