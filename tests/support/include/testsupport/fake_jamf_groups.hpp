// Smart and static computer groups on a FakeJamfServer: the Jamf Pro API's
// group collections under "api/v3" and "api/v2" (each family's versions
// switched on and off, an unserved version answering as an unrouted path
// does), smart-group membership, and the Classic API's computergroups/id/N
// record whose computers follow static assignments and smart membership.
// Smart and static groups share one id space, as on a real server. All
// members are safe to call from any thread while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orlim/json.hpp>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

class FakeJamfGroups {
public:
    enum class Family { smart, static_ };

    // "/api/v3/computer-groups/smart-groups" and the like.
    static std::string collectionPath(Family family, int version);

    // Adds the routes to `server`, which must outlive this.
    explicit FakeJamfGroups(FakeJamfServer& server);
    ~FakeJamfGroups();
    FakeJamfGroups(const FakeJamfGroups&) = delete;
    FakeJamfGroups& operator=(const FakeJamfGroups&) = delete;

    // Which versions answer for a family; both do until told otherwise.
    void serveVersions(Family family, bool v3, bool v2);

    // `detail`: the group as a create body would give it (name, optional
    // description and siteId, and "criteria" or "assignments"). Returns the id.
    std::string addSmartGroup(orlim::Json detail, std::vector<std::int64_t> members = {});
    std::string addStaticGroup(orlim::Json detail);
    void setSmartMembers(const std::string& id, std::vector<std::int64_t> members);
    // The server's computers: once set, a smart group without criteria has
    // them all as members, as on a real server.
    void setAllComputers(std::vector<std::int64_t> ids);
    // The name the Classic group record gives a computer; "Mac <id>" otherwise.
    void setComputerName(std::int64_t id, std::string name);

    // The stored detail, with its id.
    std::optional<orlim::Json> group(const std::string& id) const;
    std::optional<Family> family(const std::string& id) const;
    std::size_t size(Family family) const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace velto::testing
