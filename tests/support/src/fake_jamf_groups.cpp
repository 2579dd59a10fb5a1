/*
 * Fakes the Jamf Pro computer-group API for smart and static groups on a FakeJamfServer: paged and
 * RSQL-filtered lists, create, get, replace, delete, smart-group membership, and the classic
 * JSSResource computergroups/id record. The constructor registers routes for versions 2 and 3 of
 * each family. Each handler holds only a weak_ptr to the shared Impl and checks per request
 * whether its version is served. All state lives in Impl behind one mutex: the id-keyed group map,
 * the id counter, the served flags, the computer names and the all-computers list. Route handlers
 * and test setters take that lock, and the helpers find, nameTaken, store and summary expect the
 * caller to hold it.
 */
#include "testsupport/fake_jamf_groups.hpp"

#include <charconv>
#include <map>
#include <mutex>

#include <orlim/text.hpp>

#include "fake_rsql.hpp"

namespace velto::testing {

namespace {

using Family = FakeJamfGroups::Family;

// Produces a body such as {"httpStatus":404,"errors":[{"code":"GROUP_NOT_FOUND"}]} with the same
// status on the response.
FakeResponse error(int status, const std::string& code) {
    orlim::Json body{{"httpStatus", status}, {"errors", orlim::Json::array({orlim::Json{{"code", code}}})}};
    return FakeResponse::json(body.dump(), status);
}

// What the server answers for a path it has no route for.
FakeResponse unrouted() {
    // This has the same shape as error(404, "NOT_FOUND"). It is also the reply for an unserved
    // version and for a route that outlives its FakeJamfGroups.
    return FakeResponse::json(R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND"}]})", 404);
}

FakeResponse jsonReply(const orlim::Json& value, int status = 200) {
    return FakeResponse::json(orlim::writeJson(value, orlim::JsonLayout::Compact), status);
}

// The whole text must be a base-10 integer that fits in int64. "12abc", "", " 12" and "+5" all
// give nullopt, while "-1" parses.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Together with collectionPath, this gives paths such as "/api/v2/computer-groups/static-groups".
const char* familySegment(Family family) { return family == Family::smart ? "smart-groups" : "static-groups"; }

// A create or replace body: a string "name", optional string "description"
// and "siteId", and the family's list.
bool validBody(Family family, const orlim::Json& body) {
    // A body that is not an object, or whose "name" is missing or not a string, is rejected.
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) return false;
    for (const char* key : {"description", "siteId"}) {
        // A null "description" or "siteId" is accepted here. store and replace later drop it, so
        // it reads back as absent.
        if (body.contains(key) && !body[key].is_string() && !body[key].is_null()) return false;
    }
    const char* list = family == Family::smart ? "criteria" : "assignments";
    // The list must be present, but an empty array is valid. Static assignments are strings, which
    // classicGroup later parses as computer ids; smart criteria are objects.
    if (!body.contains(list) || !body[list].is_array()) return false;
    for (const auto& element : body[list]) {
        if (family == Family::static_ && !element.is_string()) return false;
        if (family == Family::smart && !element.is_object()) return false;
    }
    return true;
}

}  // namespace

struct FakeJamfGroups::Impl {
    // detail is the JSON that get returns as stored. members is used only for smart groups and is
    // set by addSmartGroup or setSmartMembers. Static membership comes from detail's
    // "assignments".
    struct Group {
        Family family;
        orlim::Json detail;
        std::vector<std::int64_t> members;  // smart groups only
    };

    // This prefix is used only to build the href in a create reply.
    std::string baseUrl;
    // The mutex is mutable so that the const queries group, family and size can lock it.
    mutable std::mutex mutex;
    std::map<std::int64_t, Group> groups;
    // Ids start at 1, rise by one per stored group across both families, and are not reused after
    // a delete.
    std::int64_t lastId = 0;
    // The pair is (v3, v2), matching the argument order of serveVersions. Both versions are served
    // by default.
    std::map<Family, std::pair<bool, bool>> served{{Family::smart, {true, true}}, {Family::static_, {true, true}}};
    std::map<std::int64_t, std::string> computerNames;
    std::vector<std::int64_t> allComputers;

    // A smart group without criteria matches every computer.
    const std::vector<std::int64_t>& smartMembers(const Group& group) const {
        // A "criteria" key holding an empty array means all computers, but only once
        // setAllComputers has given a non-empty list. Otherwise the stored members are used. For
        // example, criteria [] with allComputers {1,2,3} and members {7} gives {1,2,3}; with
        // allComputers empty it gives {7}.
        const bool matchesAll = group.detail.contains("criteria") && group.detail.at("criteria").empty();
        return matchesAll && !allComputers.empty() ? allComputers : group.members;
    }

    // This takes and releases the lock on its own. The route wrapper calls it before the handler,
    // which then locks again. Any version other than 3 reads the v2 flag.
    bool serves(Family family, int version) {
        std::lock_guard lock(mutex);
        auto [v3, v2] = served[family];
        return version == 3 ? v3 : v2;
    }

    // raw is a path capture, so it is percent-decoded before parsing. An id that belongs to the
    // other family gives nullptr, so a static group's id under a smart-group route gets a 404.
    Group* find(Family family, const std::string& raw) {
        auto id = parseInteger(percentDecode(raw, false));
        if (!id) return nullptr;
        auto it = groups.find(*id);
        if (it == groups.end() || it->second.family != family) return nullptr;
        return &it->second;
    }

    // Names are unique across both families together. create passes exceptId 0, which matches no
    // group because ids start at 1.
    bool nameTaken(const std::string& name, std::int64_t exceptId) {
        for (const auto& [id, group] : groups) {
            if (id != exceptId && orlim::canonicallyEqual(group.detail["name"].get<std::string>(), name)) return true;
        }
        return false;
    }

    // This writes the new id into detail as a string, the form get and summary return, and also
    // returns it.
    std::string store(Family family, orlim::Json detail, std::vector<std::int64_t> members) {
        const std::int64_t id = ++lastId;
        detail["id"] = std::to_string(id);
        for (const char* key : {"description", "siteId"}) {
            if (detail.contains(key) && detail[key].is_null()) detail.erase(key);
        }
        groups[id] = Group{family, std::move(detail), std::move(members)};
        return std::to_string(id);
    }

    // This builds one list entry. Smart groups report membershipCount, using smartMembers, and
    // static groups report count, the number of assignments.
    orlim::Json summary(const Group& group) const {
        orlim::Json out{{"id", group.detail["id"]}, {"name", group.detail["name"]}};
        for (const char* key : {"description", "siteId"}) {
            if (group.detail.contains(key)) out[key] = group.detail[key];
        }
        if (group.family == Family::smart) {
            out["membershipCount"] = smartMembers(group).size();
        } else {
            out["count"] = group.detail["assignments"].size();
        }
        return out;
    }

    // Page defaults to 0 and page size to 100. A non-numeric value, a negative page or a page size
    // below 1 is rejected with 400 before the lock is taken. An empty filter counts as no filter.
    FakeResponse list(Family family, const RecordedRequest& request) {
        std::int64_t page = 0, pageSize = 100;
        if (auto text = request.queryValue("page")) {
            auto value = parseInteger(*text);
            if (!value || *value < 0) return error(400, "INVALID_PAGE");
            page = *value;
        }
        if (auto text = request.queryValue("page-size")) {
            auto value = parseInteger(*text);
            if (!value || *value < 1) return error(400, "INVALID_PAGE_SIZE");
            pageSize = *value;
        }
        std::optional<std::vector<FakeRsqlTerm>> terms;
        if (auto filter = request.queryValue("filter"); filter && !filter->empty()) {
            terms = parseFakeRsql(*filter);
            if (!terms) return error(400, "INVALID_RSQL_FILTER");
        }
        std::lock_guard lock(mutex);
        std::vector<const Group*> matches;
        for (const auto& [id, group] : groups) {
            // The map is ordered by id, so results come in ascending id order.
            if (group.family == family && (!terms || fakeRsqlMatches(*terms, group.detail))) matches.push_back(&group);
        }
        orlim::Json results = orlim::Json::array();
        std::uint64_t offset = 0;
        // The offset is page × pageSize. On overflow it is clamped to UINT64_MAX, so the loop
        // returns an empty page instead of wrapping to an early one. For example, page 2 with size
        // 100 over 250 matches gives offset 200 and returns entries 200 to 249.
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(page), static_cast<std::uint64_t>(pageSize), &offset)) {
            offset = UINT64_MAX;
        }
        for (std::uint64_t i = offset; i < matches.size() && i - offset < static_cast<std::uint64_t>(pageSize); ++i) {
            results.push_back(summary(*matches[i]));
        }
        // totalCount is the number of all matches, not the size of this page.
        return jsonReply(orlim::Json{{"totalCount", matches.size()}, {"results", std::move(results)}});
    }

    // The body is validated before locking. A name already used in either family gives 409. The
    // new group has no stored members, and the reply is 201 with an href built from the request
    // path.
    FakeResponse create(Family family, const RecordedRequest& request) {
        auto body = orlim::tryParseJson(request.body);
        if (!body || !validBody(family, *body)) return error(400, "INVALID_FIELD");
        std::lock_guard lock(mutex);
        if (nameTaken((*body)["name"].get<std::string>(), 0)) return error(409, "DUPLICATE_FIELD");
        const std::string id = store(family, std::move(*body), {});
        return jsonReply(orlim::Json{{"id", id}, {"href", baseUrl + request.path() + "/" + id}}, 201);
    }

    FakeResponse get(Family family, const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        // captures.at(0) is the single path segment taken by the "([^/]+)" object pattern.
        Group* group = find(family, request.captures.at(0));
        if (!group) return error(404, "GROUP_NOT_FOUND");
        return jsonReply(group->detail);
    }

    // The whole detail is replaced but the existing id string is kept. The group's own id is
    // excluded from the name check, so keeping the same name is allowed. A smart group's stored
    // members are left unchanged.
    FakeResponse replace(Family family, const RecordedRequest& request) {
        auto body = orlim::tryParseJson(request.body);
        if (!body || !validBody(family, *body)) return error(400, "INVALID_FIELD");
        std::lock_guard lock(mutex);
        Group* group = find(family, request.captures.at(0));
        if (!group) return error(404, "GROUP_NOT_FOUND");
        const std::string id = group->detail["id"].get<std::string>();
        // id was written by store from an integer, so parsing it back always succeeds.
        if (nameTaken((*body)["name"].get<std::string>(), *parseInteger(id))) return error(409, "DUPLICATE_FIELD");
        (*body)["id"] = id;
        for (const char* key : {"description", "siteId"}) {
            if (body->contains(key) && (*body)[key].is_null()) body->erase(key);
        }
        group->detail = std::move(*body);
        return jsonReply(group->detail);
    }

    FakeResponse remove(Family family, const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        Group* group = find(family, request.captures.at(0));
        if (!group) return error(404, "GROUP_NOT_FOUND");
        // The map key is recovered from the stored id string, which equals the number find
        // matched.
        groups.erase(*parseInteger(group->detail["id"].get<std::string>()));
        return FakeResponse::empty(204);
    }

    // This looks up the smart family only, so a static group's id gives 404.
    FakeResponse membership(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        Group* group = find(Family::smart, request.captures.at(0));
        if (!group) return error(404, "GROUP_NOT_FOUND");
        return jsonReply(orlim::Json{{"members", smartMembers(*group)}});
    }

    // An id with no name set gets a default, for example "Mac 5" for id 5.
    std::string computerName(std::int64_t id) const {
        auto it = computerNames.find(id);
        return it == computerNames.end() ? "Mac " + std::to_string(id) : it->second;
    }

    // This lookup ignores family and served versions. An unknown or unparseable id gets an HTML
    // 404 page rather than a JSON error.
    FakeResponse classicGroup(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        auto id = parseInteger(percentDecode(request.captures.at(0), false));
        auto it = id ? groups.find(*id) : groups.end();
        if (it == groups.end()) {
            return FakeResponse::text("<html><body>Not Found</body></html>", 404, "text/html");
        }
        const Group& group = it->second;
        std::vector<std::int64_t> members = group.family == Family::smart ? smartMembers(group) : group.members;
        // For a static group, the member list is rebuilt from the assignment strings. Strings that
        // are not whole integers are skipped.
        if (group.family == Family::static_) {
            members.clear();
            for (const auto& assigned : group.detail["assignments"]) {
                if (auto member = parseInteger(assigned.get<std::string>())) members.push_back(*member);
            }
        }
        orlim::Json computers = orlim::Json::array();
        for (std::int64_t member : members) {
            computers.push_back(orlim::Json{{"id", member}, {"name", computerName(member)}, {"serial_number", ""}});
        }
        // The id comes from the parsed path, not from detail. site and serial_number are fixed
        // values.
        orlim::Json record{{"id", *id},
                           {"name", group.detail["name"]},
                           {"is_smart", group.family == Family::smart},
                           {"site", {{"id", -1}, {"name", "None"}}},
                           {"computers", std::move(computers)}};
        return jsonReply(orlim::Json{{"computer_group", std::move(record)}});
    }
};

// For example, smart and 3 give "/api/v3/computer-groups/smart-groups".
std::string FakeJamfGroups::collectionPath(Family family, int version) {
    return "/api/v" + std::to_string(version) + "/computer-groups/" + familySegment(family);
}

// Impl is held by shared_ptr so the route closures can hold a weak_ptr to it. The server's routes
// therefore never keep the group state alive.
FakeJamfGroups::FakeJamfGroups(FakeJamfServer& server) : m_impl(std::make_shared<Impl>()) {
    m_impl->baseUrl = server.baseUrl();
    std::weak_ptr<Impl> weak = m_impl;
    // An unserved version, or a route outliving this object, answers as no route would.
    auto bind = [weak](Family family, int version, auto method) {
        return [weak, family, version, method](const RecordedRequest& request) {
            auto impl = weak.lock();
            if (!impl || !impl->serves(family, version)) return unrouted();
            return method(*impl, request);
        };
    };
    for (Family family : {Family::smart, Family::static_}) {
        for (int version : {2, 3}) {
            // The path is escaped because routeMatching treats it as a regular expression. The
            // object pattern adds one capture for the id segment.
            const std::string base = FakeJamfServer::escapeRegex(collectionPath(family, version));
            const std::string object = base + "/([^/]+)";
            server.routeMatching("GET", base, bind(family, version, [family](Impl& i, const RecordedRequest& r) {
                                     return i.list(family, r);
                                 }));
            server.routeMatching("POST", base, bind(family, version, [family](Impl& i, const RecordedRequest& r) {
                                     return i.create(family, r);
                                 }));
            server.routeMatching("GET", object, bind(family, version, [family](Impl& i, const RecordedRequest& r) {
                                     return i.get(family, r);
                                 }));
            server.routeMatching("PUT", object, bind(family, version, [family](Impl& i, const RecordedRequest& r) {
                                     return i.replace(family, r);
                                 }));
            server.routeMatching("DELETE", object, bind(family, version, [family](Impl& i, const RecordedRequest& r) {
                                     return i.remove(family, r);
                                 }));
            // The membership route is registered only for the smart family, in both versions, and
            // follows the smart family's served flags.
            if (family == Family::smart) {
                server.routeMatching(
                    "GET",
                    FakeJamfServer::escapeRegex("/api/v" + std::to_string(version) +
                                                "/computer-groups/smart-group-membership/") +
                        "([^/]+)",
                    bind(family, version, [](Impl& i, const RecordedRequest& r) { return i.membership(r); }));
            }
        }
    }
    // The classic route checks only that Impl still exists. It is not switched off by
    // serveVersions.
    server.routeMatching("GET", FakeJamfServer::escapeRegex("/JSSResource/computergroups/id/") + "([^/]+)",
                         [weak](const RecordedRequest& request) {
                             auto impl = weak.lock();
                             if (!impl) return unrouted();
                             return impl->classicGroup(request);
                         });
}

FakeJamfGroups::~FakeJamfGroups() = default;

void FakeJamfGroups::serveVersions(Family family, bool v3, bool v2) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->served[family] = {v3, v2};
}

// Unlike create, this skips validBody and the name check. When criteria are absent they become an
// empty array, which, through smartMembers, matches all computers once setAllComputers is given a
// non-empty list.
std::string FakeJamfGroups::addSmartGroup(orlim::Json detail, std::vector<std::int64_t> members) {
    std::lock_guard lock(m_impl->mutex);
    if (!detail.contains("criteria")) detail["criteria"] = orlim::Json::array();
    return m_impl->store(Family::smart, std::move(detail), std::move(members));
}

// When assignments are absent they become an empty array, so summary and classicGroup always find
// the key.
std::string FakeJamfGroups::addStaticGroup(orlim::Json detail) {
    std::lock_guard lock(m_impl->mutex);
    if (!detail.contains("assignments")) detail["assignments"] = orlim::Json::array();
    return m_impl->store(Family::static_, std::move(detail), {});
}

// The id goes through find, so it is percent-decoded and must belong to a smart group. Otherwise
// the call does nothing.
void FakeJamfGroups::setSmartMembers(const std::string& id, std::vector<std::int64_t> members) {
    std::lock_guard lock(m_impl->mutex);
    if (auto* group = m_impl->find(Family::smart, id)) group->members = std::move(members);
}

void FakeJamfGroups::setAllComputers(std::vector<std::int64_t> ids) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->allComputers = std::move(ids);
}

void FakeJamfGroups::setComputerName(std::int64_t id, std::string name) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->computerNames[id] = std::move(name);
}

// This returns a copy of the detail for a group of either family. Unlike find, the id is not
// percent-decoded.
std::optional<orlim::Json> FakeJamfGroups::group(const std::string& id) const {
    std::lock_guard lock(m_impl->mutex);
    auto numeric = parseInteger(id);
    auto it = numeric ? m_impl->groups.find(*numeric) : m_impl->groups.end();
    if (it == m_impl->groups.end()) return std::nullopt;
    return it->second.detail;
}

std::optional<FakeJamfGroups::Family> FakeJamfGroups::family(const std::string& id) const {
    std::lock_guard lock(m_impl->mutex);
    auto numeric = parseInteger(id);
    auto it = numeric ? m_impl->groups.find(*numeric) : m_impl->groups.end();
    if (it == m_impl->groups.end()) return std::nullopt;
    return it->second.family;
}

// This counts groups of one family by scanning the whole map.
std::size_t FakeJamfGroups::size(Family family) const {
    std::lock_guard lock(m_impl->mutex);
    std::size_t count = 0;
    for (const auto& [id, group] : m_impl->groups) count += group.family == family ? 1 : 0;
    return count;
}

}  // namespace velto::testing
