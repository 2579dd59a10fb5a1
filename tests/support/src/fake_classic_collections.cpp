/*
 * Keeps two in-memory collections, policies and configuration profiles, and answers HTTP routes
 * for them on the server given to the constructor. Writes arrive as XML bodies, checked element by
 * element against fixed tables, while reads reply with JSON. The constructor registers the routes,
 * each holding only a weak pointer to the shared Impl, and every Impl method takes its mutex
 * before touching the stores. Tests can also seed objects with add and inspect them with object
 * and size, which share the same lock and id counter. Category ids and computer group names are
 * filled in while a written body is read.
 */
#include "testsupport/fake_classic_collections.hpp"

#include <charconv>
#include <map>
#include <mutex>
#include <span>

#include "fake_xml_tree.hpp"
#include "testsupport/fake_jamf_groups.hpp"

namespace velto::testing {

namespace {

using ClassicKind = FakeClassicCollections::Kind;

// How an element of the general section is read: text is stored as given, boolean must be exactly
// "true" or "false", and category must hold a single name child, which becomes an {id, name} pair.
enum class Form { text, boolean, category };

struct Field {
    const char* element;
    Form form;
};

// Every element a policy's general section may carry in a write; any other element makes
// readGeneral refuse the whole body.
constexpr Field kPolicyGeneral[] = {
    {"name", Form::text},
    {"enabled", Form::boolean},
    {"trigger", Form::text},
    {"trigger_checkin", Form::boolean},
    {"trigger_enrollment_complete", Form::boolean},
    {"trigger_login", Form::boolean},
    {"trigger_network_state_changed", Form::boolean},
    {"trigger_startup", Form::boolean},
    {"trigger_other", Form::text},
    {"frequency", Form::text},
    {"category", Form::category},
};

// The same table for configuration profiles, where payloads is taken as plain text.
constexpr Field kProfileGeneral[] = {
    {"name", Form::text},
    {"description", Form::text},
    {"distribution_method", Form::text},
    {"user_removable", Form::boolean},
    {"level", Form::text},
    {"redeploy_on_update", Form::text},
    {"category", Form::category},
    {"payloads", Form::text},
};

// Scope lists: outer element, inner element.
constexpr std::pair<const char*, const char*> kScopeLists[] = {
    {"computers", "computer"},
    {"computer_groups", "computer_group"},
    {"buildings", "building"},
    {"departments", "department"},
};

// Root element expected in written XML and the wrapper of JSON replies; any kind other than
// policies maps to the profile names.
std::string rootName(ClassicKind kind) { return kind == ClassicKind::policies ? "policy" : "os_x_configuration_profile"; }
std::string listKey(ClassicKind kind) { return kind == ClassicKind::policies ? "policies" : "os_x_configuration_profiles"; }

// Error replies are small HTML pages carrying the status, with the text inside one paragraph.
FakeResponse classicError(int status, const std::string& text) {
    return FakeResponse::text("<html><body><p>" + text + "</p></body></html>", status, "text/html");
}

FakeResponse classicNotFound() { return classicError(404, "The server has not found anything matching the request URI"); }

FakeResponse jsonReply(const orlim::Json& value) {
    return FakeResponse::json(orlim::writeJson(value, orlim::JsonLayout::Compact));
}

// Accepts only when the whole text is a decimal integer: "12" gives 12, while "12a", " 12" and ""
// give nothing. A leading minus is accepted, so zero and negative ids reach the lookups and simply
// miss.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Same whole-text rule as parseInteger, for a caller that needs a bool result and already has the
// variable.
bool parseInto(std::string_view text, std::int64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<bool> parseBoolean(const std::string& text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

// A scope with all_computers false and every scope list present but empty, so readers always find
// each list member.
orlim::Json emptyScope() {
    orlim::Json scope{{"all_computers", false}};
    for (const auto& [outer, inner] : kScopeLists) scope[outer] = orlim::Json::array();
    return scope;
}

// The defaults a created object starts from before the written general members are merged over it.
// Neither kind has a default name, which is why write refuses a creation without one.
orlim::Json newObject(ClassicKind kind) {
    orlim::Json general;
    if (kind == ClassicKind::policies) {
        general = {{"enabled", false},
                   {"trigger", "EVENT"},
                   {"trigger_checkin", false},
                   {"trigger_enrollment_complete", false},
                   {"trigger_login", false},
                   {"trigger_network_state_changed", false},
                   {"trigger_startup", false},
                   {"trigger_other", ""},
                   {"frequency", "Once per computer"},
                   {"category", {{"id", -1}, {"name", "No category assigned"}}},
                   {"site", {{"id", -1}, {"name", "None"}}}};
        return orlim::Json{{"general", std::move(general)},
                           {"scope", emptyScope()},
                           {"package_configuration", {{"packages", orlim::Json::array()}}},
                           {"scripts", orlim::Json::array()}};
    }
    general = {{"description", ""},
               {"site", {{"id", -1}, {"name", "None"}}},
               {"category", {{"id", -1}, {"name", "No category assigned"}}},
               {"distribution_method", "Install Automatically"},
               {"user_removable", false},
               {"level", "computer"},
               {"redeploy_on_update", "Newly Assigned"},
               {"payloads", ""}};
    return orlim::Json{{"general", std::move(general)}, {"scope", emptyScope()}};
}

}  // namespace

// State shared by every route; all of it is guarded by mutex, except groups, which is only read.
struct FakeClassicCollections::Impl {
    const FakeJamfGroups* groups = nullptr;
    mutable std::mutex mutex;
    std::map<ClassicKind, std::map<std::int64_t, orlim::Json>> stores;
    // Per-kind counter of the last id handed out; it only grows, so after ids 1 and 2 are created
    // and 2 is deleted, the next object gets 3.
    std::map<ClassicKind, std::int64_t> lastIds;
    // Category name to id, shared by both kinds and assigned in first-seen order starting at 1.
    std::map<std::string, std::int64_t> categoryIds;

    // Caller holds the lock. Assigns the next id and writes it into general.id, overwriting any id
    // the object carried.
    std::int64_t store(ClassicKind kind, orlim::Json object) {
        const std::int64_t id = ++lastIds[kind];
        object["general"]["id"] = id;
        stores[kind][id] = std::move(object);
        return id;
    }

    // The first capture is the id segment of the URL, percent-decoded before parsing; 0 passes
    // here because creation posts to id 0.
    std::optional<std::int64_t> idOf(const RecordedRequest& request) const {
        return parseInteger(percentDecode(request.captures.at(0), false));
    }

    // Linear scan of the kind's store; exceptId lets an update keep its own name, and 0 skips
    // nothing since ids start at 1.
    bool nameTaken(ClassicKind kind, const std::string& name, std::int64_t exceptId) {
        for (const auto& [id, object] : stores[kind]) {
            if (id != exceptId && object["general"]["name"] == name) return true;
        }
        return false;
    }

    // A known name keeps its id; a new one gets the count before insertion plus one, so with two
    // categories known a third name gets 3.
    std::int64_t categoryId(const std::string& name) {
        auto [it, added] = categoryIds.emplace(name, static_cast<std::int64_t>(categoryIds.size()) + 1);
        return it->second;
    }

    // Without a groups source, or for an unknown group id, computer group entries carry an empty
    // name.
    std::string groupName(std::int64_t id) const {
        if (groups == nullptr) return "";
        auto group = groups->group(std::to_string(id));
        return group ? (*group)["name"].get<std::string>() : "";
    }

    // The general members of a written body; nothing when one is unknown or
    // of the wrong form. Category names get their ids under the lock.
    std::optional<orlim::Json> readGeneral(ClassicKind kind, const FakeXmlNode& node) {
        orlim::Json general = orlim::Json::object();
        const auto fields = kind == ClassicKind::policies ? std::span<const Field>(kPolicyGeneral)
                                                   : std::span<const Field>(kProfileGeneral);
        for (const auto& element : node.children) {
            const Field* field = nullptr;
            for (const auto& f : fields) {
                if (element.name == f.element) field = &f;
            }
            // Ties shape to form: a category element must have children and a text or boolean
            // element must not, so <enabled><x/></enabled> is refused.
            if (field == nullptr || !element.children.empty() != (field->form == Form::category)) return std::nullopt;
            if (field->form == Form::text) {
                general[field->element] = element.text;
            } else if (field->form == Form::boolean) {
                auto value = parseBoolean(element.text);
                if (!value) return std::nullopt;
                general[field->element] = *value;
            } else {
                const FakeXmlNode* name = element.child("name");
                // The category must hold exactly one element, name, with plain text inside; its id
                // comes from categoryIds, which is why readGeneral runs under the lock.
                if (name == nullptr || element.children.size() != 1 || !name->children.empty()) return std::nullopt;
                general["category"] = {{"id", categoryId(name->text)}, {"name", name->text}};
            }
        }
        return general;
    }

    // Starts from the empty scope, so lists the body leaves out end up empty rather than keeping
    // stored entries. Each list may contain only its matching inner elements, each with a numeric
    // id.
    std::optional<orlim::Json> readScope(const FakeXmlNode& node) const {
        orlim::Json scope = emptyScope();
        for (const auto& element : node.children) {
            if (element.name == "all_computers") {
                auto value = parseBoolean(element.text);
                if (!value) return std::nullopt;
                scope["all_computers"] = *value;
                continue;
            }
            const char* inner = nullptr;
            for (const auto& [outer, in] : kScopeLists) {
                if (element.name == outer) inner = in;
            }
            if (inner == nullptr) return std::nullopt;
            orlim::Json list = orlim::Json::array();
            for (const auto& entry : element.children) {
                const FakeXmlNode* idNode = entry.child("id");
                std::int64_t id = 0;
                if (entry.name != inner || idNode == nullptr || !parseInto(idNode->text, id)) return std::nullopt;
                // Only computer group entries get a name, looked up through groups; the other
                // lists store an empty name.
                const std::string name = element.name == "computer_groups" ? groupName(id) : "";
                list.push_back({{"id", id}, {"name", name}});
            }
            scope[element.name] = std::move(list);
        }
        return scope;
    }

    // Checks run in order: media type (415), URL id (409), XML root and section names (400),
    // general fields (400), then for creation a non-empty name (409) or for an update the object's
    // existence (404), and last name uniqueness (409). Objects are changed only after every check
    // passes.
    FakeResponse write(ClassicKind kind, const RecordedRequest& request, bool create) {
        const auto contentType = request.header("Content-Type");
        // Prefix match, so a type with parameters such as "application/xml; charset=utf-8" passes.
        if (!contentType || (contentType->rfind("application/xml", 0) != 0 && contentType->rfind("text/xml", 0) != 0)) {
            return classicError(415, "Unsupported Media Type");
        }
        const auto id = idOf(request);
        // Creation must post to id 0; an update names the object it changes.
        if (!id || (create && *id != 0)) return classicError(409, "Problem with the id in the URL");
        auto document = parseFakeXml(request.body);
        if (!document || document->name != rootName(kind)) return classicError(400, "Bad Request");
        std::optional<orlim::Json> scope;
        // Scope is read before the lock since it touches only groups; a second scope section
        // replaces the first.
        for (const auto& section : document->children) {
            if (section.name == "scope") {
                scope = readScope(section);
                if (!scope) return classicError(400, "Bad Request");
            } else if (section.name != "general") {
                return classicError(400, "Bad Request");
            }
        }
        std::lock_guard lock(mutex);
        std::optional<orlim::Json> general = orlim::Json::object();
        // A body without general counts as an empty one, which an update accepts and a creation
        // refuses for lack of a name.
        if (const FakeXmlNode* node = document->child("general")) general = readGeneral(kind, *node);
        if (!general) return classicError(400, "Bad Request");
        orlim::Json* stored = nullptr;
        // A new object is built in this local and only stored once every check has passed.
        orlim::Json created;
        if (create) {
            created = newObject(kind);
            stored = &created;
            if (!general->contains("name") || (*general)["name"] == "") return classicError(409, "Problem with name");
        } else {
            auto it = stores[kind].find(*id);
            if (it == stores[kind].end()) return classicNotFound();
            stored = &it->second;
        }
        // On creation exceptId is 0, so every stored object counts; on update the object's own id
        // is skipped.
        if (general->contains("name") && nameTaken(kind, (*general)["name"], create ? 0 : *id)) {
            return classicError(409, "Duplicate name");
        }
        // Members merge one by one, so an update changes only the general fields it sends.
        for (auto member = general->begin(); member != general->end(); ++member) {
            (*stored)["general"][member.key()] = member.value();
        }
        // A sent scope replaces the stored one whole; without one the stored scope stays.
        if (scope) (*stored)["scope"] = std::move(*scope);
        std::int64_t replyId = *id;
        if (create) {
            replyId = store(kind, std::move(created));
            // Created profiles also get a uuid member built from their id.
            if (kind == ClassicKind::osxConfigurationProfiles) {
                stores[kind][replyId]["general"]["uuid"] = "00000000-0000-0000-0000-" + std::to_string(replyId);
            }
        }
        // Creation and update alike reply 201 with an XML body holding only the id.
        return FakeResponse::text("<" + rootName(kind) + "><id>" + std::to_string(replyId) + "</id></" +
                                      rootName(kind) + ">",
                                  201, "text/xml");
    }

    FakeResponse remove(ClassicKind kind, const RecordedRequest& request) {
        const auto id = idOf(request);
        std::lock_guard lock(mutex);
        // A malformed, unknown or already deleted id answers 404.
        if (!id || stores[kind].erase(*id) == 0) return classicNotFound();
        return FakeResponse::text("<" + rootName(kind) + "><id>" + std::to_string(*id) + "</id></" + rootName(kind) +
                                      ">",
                                  200, "text/xml");
    }

    // Without a category every object is listed; with one, only objects whose
    // general.category.name equals it. Entries come in id order, as the map holds them.
    FakeResponse listWhere(ClassicKind kind, const std::optional<std::string>& category) {
        std::lock_guard lock(mutex);
        orlim::Json list = orlim::Json::array();
        for (const auto& [id, object] : stores[kind]) {
            if (category) {
                const auto& general = object["general"];
                if (!general.contains("category") || general["category"]["name"] != *category) continue;
            }
            list.push_back({{"id", id}, {"name", object["general"]["name"]}});
        }
        return jsonReply(orlim::Json{{listKey(kind), std::move(list)}});
    }

    FakeResponse getById(ClassicKind kind, const RecordedRequest& request) {
        const auto id = idOf(request);
        std::lock_guard lock(mutex);
        auto it = id ? stores[kind].find(*id) : stores[kind].end();
        if (it == stores[kind].end()) return classicNotFound();
        return jsonReply(orlim::Json{{rootName(kind), it->second}});
    }

    // Replies with the lowest-id object whose name matches exactly.
    FakeResponse getByName(ClassicKind kind, const RecordedRequest& request) {
        const std::string name = percentDecode(request.captures.at(0), false);
        std::lock_guard lock(mutex);
        for (const auto& [id, object] : stores[kind]) {
            if (object["general"]["name"] == name) return jsonReply(orlim::Json{{rootName(kind), object}});
        }
        return classicNotFound();
    }
};

std::string FakeClassicCollections::path(ClassicKind kind) {
    return kind == ClassicKind::policies ? "/JSSResource/policies" : "/JSSResource/osxconfigurationprofiles";
}

// Impl lives in a shared_ptr and each route keeps only a weak_ptr, so routes left on the server
// after this object is destroyed answer 404 instead of reaching freed state.
FakeClassicCollections::FakeClassicCollections(FakeJamfServer& server, const FakeJamfGroups* groups)
    : m_impl(std::make_shared<Impl>()) {
    m_impl->groups = groups;
    std::weak_ptr<Impl> weak = m_impl;
    auto bind = [weak](auto method) {
        return [weak, method](const RecordedRequest& request) {
            auto impl = weak.lock();
            if (!impl) return classicNotFound();
            return method(*impl, request);
        };
    };
    for (ClassicKind kind : {ClassicKind::policies, ClassicKind::osxConfigurationProfiles}) {
        const std::string base = FakeJamfServer::escapeRegex(path(kind));
        // One pattern serves get, create, update and delete; its captured segment is the text idOf
        // parses.
        const std::string byId = base + "/id/([^/]+)";
        server.routeMatching("GET", base,
                             bind([kind](Impl& i, const RecordedRequest&) { return i.listWhere(kind, std::nullopt); }));
        server.routeMatching("GET", base + "/category/([^/]+)", bind([kind](Impl& i, const RecordedRequest& r) {
                                 return i.listWhere(kind, percentDecode(r.captures.at(0), false));
                             }));
        server.routeMatching("GET", byId, bind([kind](Impl& i, const RecordedRequest& r) { return i.getById(kind, r); }));
        server.routeMatching("GET", base + "/name/([^/]+)",
                             bind([kind](Impl& i, const RecordedRequest& r) { return i.getByName(kind, r); }));
        server.routeMatching("POST", byId,
                             bind([kind](Impl& i, const RecordedRequest& r) { return i.write(kind, r, true); }));
        server.routeMatching("PUT", byId,
                             bind([kind](Impl& i, const RecordedRequest& r) { return i.write(kind, r, false); }));
        server.routeMatching("DELETE", byId,
                             bind([kind](Impl& i, const RecordedRequest& r) { return i.remove(kind, r); }));
    }
}

FakeClassicCollections::~FakeClassicCollections() = default;

// Seeds an object with none of the checks write applies; it still takes the next id from the
// shared counter.
std::int64_t FakeClassicCollections::add(ClassicKind kind, orlim::Json object) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->store(kind, std::move(object));
}

std::optional<orlim::Json> FakeClassicCollections::object(ClassicKind kind, std::int64_t id) const {
    std::lock_guard lock(m_impl->mutex);
    // operator[] may add an empty store for a kind not used yet, which changes no reply.
    auto& store = m_impl->stores[kind];
    auto it = store.find(id);
    if (it == store.end()) return std::nullopt;
    return it->second;
}

std::size_t FakeClassicCollections::size(ClassicKind kind) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->stores[kind].size();
}

}  // namespace velto::testing
