// Writable Classic API collections on a FakeJamfServer: policies and macOS
// configuration profiles, written as XML and read as Classic JSON. Creates
// (POST /id/0) and updates (PUT /id/N: general members merged, scope replaced)
// are parsed with expat, refusing a DOCTYPE so no entity is expanded; an
// ill-formed body, an unknown element or a value of the wrong form answers
// 400, so a writer that escapes wrongly fails against it. Reads: the list,
// /id/N, /name/<one decoded segment> and /category/<one decoded segment>.
// All members are safe to call from any thread while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orlim/json.hpp>

#include "testsupport/fake_jamf_server.hpp"

namespace velto::testing {

class FakeJamfGroups;

class FakeClassicCollections {
public:
    enum class Kind { policies, osxConfigurationProfiles };

    // "/JSSResource/policies", "/JSSResource/osxconfigurationprofiles".
    static std::string path(Kind kind);

    // Adds the routes to `server`, which must outlive this; `groups`, when
    // given (and outliving this), names the computer groups of written scopes.
    explicit FakeClassicCollections(FakeJamfServer& server, const FakeJamfGroups* groups = nullptr);
    ~FakeClassicCollections();
    FakeClassicCollections(const FakeClassicCollections&) = delete;
    FakeClassicCollections& operator=(const FakeClassicCollections&) = delete;

    // Stores the object under the root key ({"general": {...}, "scope": ...})
    // under the next id, written into general.id, and returns that id.
    std::int64_t add(Kind kind, orlim::Json object);
    // The object under the root key, as the server stores it.
    std::optional<orlim::Json> object(Kind kind, std::int64_t id) const;
    std::size_t size(Kind kind) const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace velto::testing
