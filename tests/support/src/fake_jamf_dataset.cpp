/*
 * Serves a fake Jamf Pro HTTP API from an in-memory, seeded dataset that tests can change while it
 * runs. The constructor registers one catch-all GET route on the FakeJamfServer, which forwards
 * each request to Impl::handle through a weak pointer, and then build() seeds the collections and
 * fills the path tables. handle() maps a path to a Target by exact match, then the mobile detail
 * pattern, then a prefix up to the last slash, and FakeRecords renders the JSON. The public
 * mutators take the same mutex that request handling reads under. Package objects also register
 * their files with FakePackageRoutes when that option is on.
 */
#include "testsupport/fake_jamf_dataset.hpp"

#include <charconv>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "fake_jamf_endpoints.hpp"
#include "fake_jamf_records.hpp"

namespace velto::testing {

namespace {

using Shape = FakeEndpoint::Shape;

// Collection keys for account users and groups; resolve() and outsideID() translate between them
// and the user:<n> and group:<n> ids that tests pass in.
constexpr const char* kUsers = "accounts";
constexpr const char* kGroups = "accounts.groups";

// Jamf-style 404 body, returned for unrouted paths, bad or unknown ids, a disabled mobile detail
// listing, and requests that arrive after the dataset is gone.
FakeResponse jamfNotFound() {
    return FakeResponse::json(R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND","description":"Not Found"}]})", 404);
}

// Reply for a status injected with setSectionStatus; the code appears in both the body and the
// HTTP status, so 503 gives {"httpStatus":503,...} with status 503.
FakeResponse statusReply(int status) {
    return FakeResponse::json(R"({"httpStatus":)" + std::to_string(status) + R"(,"errors":[{"code":"FAKE"}]})",
                              status);
}

// Accepts only a whole signed decimal: "42" and "-3" parse, while "", "12a", " 7" and values that
// overflow int64 give nullopt.
std::optional<std::int64_t> decimal(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Joins already-serialized JSON values into an array, and an empty input gives "[]". The reserve
// counts both brackets plus one comma per element, which is one more than needed, so the appends
// never reallocate.
std::string joinArray(const std::vector<std::string>& elements) {
    std::size_t size = 2;
    for (const auto& e : elements) size += e.size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ',';
        out += elements[i];
    }
    out += ']';
    return out;
}

}  // namespace

// Holds all of the dataset's state. It is owned through a shared_ptr so that the server route can
// keep only a weak_ptr to it.
struct FakeJamfDataset::Impl {
    // What a request path addresses.
    enum class Role { list, object, classicRecord, mobileFallback, user, group, version, auth };
    // The endpoint is null only for the version and auth roles, and handle() answers those before
    // it dereferences the endpoint.
    struct Target {
        const FakeEndpoint* endpoint = nullptr;
        Role role = Role::list;
    };
    // Objects are ordered by id, so pages come out in id order. nextID only grows, so an id that
    // has been removed is never reused.
    struct Collection {
        std::map<std::int64_t, FakeObject> objects;
        std::int64_t nextID = 1;
    };

    // records is built from options.seed, which works only because options is declared, and
    // therefore initialized, before records.
    Impl(FakeJamfServer& s, Options o) : server(s), options(std::move(o)), records(options.seed) {}

    FakeJamfServer& server;
    const Options options;
    const FakeRecords records;
    // Null unless options.packageFiles is set; addLocked checks for null before it registers
    // files.
    std::unique_ptr<FakePackageRoutes> packages;
    std::string dpURL;

    // Keys are request paths without the leading slash. Prefix keys end with the slash that comes
    // just before the id.
    std::unordered_map<std::string, Target> exact;
    std::unordered_map<std::string, Target> prefixes;  // path up to the id

    // Guards every member below it. It is mutable so that const readers can lock it. exact and
    // prefixes are written only in build().
    mutable std::mutex mutex;
    std::map<std::string, Collection, std::less<>> collections;
    std::map<std::string, std::uint32_t, std::less<>> settingsRevisions;
    std::map<std::string, int, std::less<>> statuses;
    std::map<std::string, bool, std::less<>> repeatsFirstPage;
    std::map<std::string, std::pair<bool, bool>, std::less<>> latin1Names;  // in listing, in objects
    std::map<std::int64_t, FakePackageFile> packageFiles;  // by package id
    // When false, listings of mobileDevices-shaped endpoints answer 404.
    bool mobileDetailListing = true;

    // A per-section count in options.counts overrides defaultCount.
    std::int64_t countFor(const std::string& name) const {
        if (auto it = options.counts.find(name); it != options.counts.end()) return it->second;
        return options.defaultCount;
    }

    // Runs from the constructor with the mutex held and after packages is set up, so seeded
    // packages register their files. Each non-list endpoint gets revision 0, which
    // settingsObject() and change() need because they use at().
    void build() {
        for (const auto& e : fakeEndpoints()) {
            if (e.isList()) {
                exact[e.path] = {&e, Role::list};
            } else {
                exact[e.path] = {&e, Role::object};
                settingsRevisions[e.section] = 0;
            }
            // Classic lists register their detail prefix even when it is empty, while other shapes
            // register it only when it is non-empty.
            if (e.shape == Shape::classicList) prefixes[e.detail] = {&e, Role::object};
            if (!e.detail.empty() && e.shape != Shape::classicList) prefixes[e.detail] = {&e, Role::object};
            if (e.isList()) {
                auto& c = collections[e.section];
                for (std::int64_t i = 0; i < countFor(e.section); ++i) addLocked(c, e.section);
            }
        }
        // Account groups are seeded from their own count into kGroups, independent of the accounts
        // endpoint.
        auto& groups = collections[kGroups];
        for (std::int64_t i = 0; i < countFor(std::string(kAccountGroups)); ++i) addLocked(groups, kGroups);

        const FakeEndpoint* computers = fakeEndpoint("computers");
        const FakeEndpoint* mobiles = fakeEndpoint("mobileDevices");
        const FakeEndpoint* accounts = fakeEndpoint("accounts");
        // These alternate paths are added after the loop, so they override any matching key that
        // the loop wrote.
        prefixes["api/v1/computers-inventory-detail/"] = {computers, Role::object};
        prefixes["JSSResource/computers/id/"] = {computers, Role::classicRecord};
        prefixes["JSSResource/mobiledevices/id/"] = {mobiles, Role::classicRecord};
        exact["api/v2/mobile-devices"] = {mobiles, Role::mobileFallback};
        prefixes["JSSResource/accounts/userid/"] = {accounts, Role::user};
        prefixes["JSSResource/accounts/groupid/"] = {accounts, Role::group};
        // Version and auth have no endpoint, so they bypass the status and data lookups.
        exact["api/v1/jamf-pro-version"] = {nullptr, Role::version};
        exact["api/v1/auth"] = {nullptr, Role::auth};
    }

    // The caller must hold the mutex. Each object gets the next id and counters of zero. For
    // packages, the file record derived from the id is kept in packageFiles even without routes,
    // because element() and the jcdsFiles listing read it.
    std::int64_t addLocked(Collection& c, std::string_view collection) {
        const std::int64_t id = c.nextID++;
        c.objects[id] = FakeObject{id, 0, 0};
        if (collection == "packages") {
            auto file = records.packageFile(id);
            if (packages) {
                packages->addFile(file.fileName, file.size, file.seed);
                if (file.onCloud) packages->putOnCloud({file.fileName});
            }
            packageFiles[id] = std::move(file);
        }
        return id;
    }

    // The collection and numeric id an outside id names.
    std::pair<std::string, std::int64_t> resolve(std::string_view section, std::string_view id) const {
        const FakeEndpoint* e = fakeEndpoint(std::string(section));
        if (section == kAccountGroups) return {kGroups, parseNumber(id)};
        if (!e) throw std::invalid_argument("unknown fake section " + std::string(section));
        if (e->shape == Shape::accounts) {
            if (id.starts_with("user:")) return {kUsers, parseNumber(id.substr(5))};
            if (id.starts_with("group:")) return {kGroups, parseNumber(id.substr(6))};
            throw std::invalid_argument("account ids are user:<n> or group:<n>");
        }
        if (e->section == "blueprints") {
            auto n = FakeRecords::parseBlueprintID(id);
            if (!n) throw std::invalid_argument("not a blueprint id: " + std::string(id));
            return {e->section, *n};
        }
        return {e->section, parseNumber(id)};
    }

    // Strict form of decimal() for ids supplied by tests; it throws instead of returning nullopt.
    static std::int64_t parseNumber(std::string_view text) {
        auto n = decimal(text);
        if (!n) throw std::invalid_argument("not a fake object id: " + std::string(text));
        return *n;
    }

    // Inverse of resolve(): it builds the id form that tests pass back in.
    std::string outsideID(const std::string& collection, std::int64_t id) const {
        if (collection == kUsers) return "user:" + std::to_string(id);
        if (collection == kGroups) return "group:" + std::to_string(id);
        if (collection == "blueprints") return FakeRecords::blueprintID(id);
        return std::to_string(id);
    }

    // The caller must hold the mutex, and the returned reference is only usable while that lock is
    // held. It throws for an unknown collection or id, which makes change, remove and touch reject
    // stale ids.
    FakeObject& objectLocked(const std::string& collection, std::int64_t id) {
        auto c = collections.find(collection);
        if (c == collections.end()) throw std::invalid_argument("unknown fake section " + collection);
        auto o = c->second.objects.find(id);
        if (o == c->second.objects.end()) {
            throw std::invalid_argument("no object " + std::to_string(id) + " in fake section " + collection);
        }
        return o->second;
    }

    // Locks on its own and returns a copy, so it must not be called with the mutex already held.
    std::optional<FakeObject> find(const std::string& collection, std::int64_t id) const {
        std::lock_guard lock(mutex);
        auto c = collections.find(collection);
        if (c == collections.end()) return std::nullopt;
        auto o = c->second.objects.find(id);
        if (o == c->second.objects.end()) return std::nullopt;
        return o->second;
    }

    // Objects [first, first + count) of a collection in id order, and the total.
    std::pair<std::vector<FakeObject>, std::int64_t> slice(const std::string& collection, std::int64_t first,
                                                           std::int64_t count) const {
        std::lock_guard lock(mutex);
        const auto& objects = collections.at(collection).objects;
        std::vector<FakeObject> out;
        const auto total = static_cast<std::int64_t>(objects.size());
        if (first < total && count > 0) {
            auto it = objects.begin();
            std::advance(it, first);
            for (; it != objects.end() && static_cast<std::int64_t>(out.size()) < count; ++it) out.push_back(it->second);
        }
        return {std::move(out), total};
    }

    // Passes the maximum count so that slice returns every object.
    std::vector<FakeObject> all(const std::string& collection) const {
        return slice(collection, 0, std::numeric_limits<std::int64_t>::max()).first;
    }

    // 0 means that no status has been injected.
    int statusOf(const std::string& section) const {
        std::lock_guard lock(mutex);
        auto it = statuses.find(section);
        return it == statuses.end() ? 0 : it->second;
    }

    // Takes the mutex only for packages, to read packageFiles, so callers must not hold it. at()
    // throws if a package has no file record.
    std::string element(const FakeEndpoint& e, const FakeObject& o) const {
        switch (e.shape) {
            case Shape::computers:
                return records.computerListElement(o);
            case Shape::mobileDevices:
                return records.mobileListElement(o);
            default:
                break;
        }
        if (e.section == "packages") {
            std::lock_guard lock(mutex);
            return records.packageElement(o, packageFiles.at(o.id));
        }
        return records.proElement(e, o);
    }

    // Missing or unparsable page and page-size values fall back to 0 and 100. A negative page
    // becomes 0, and a size below 1 becomes 100. Example: page=2 with page-size=50 returns objects
    // at indexes 100 to 149. With fallback set, elements use the mobile fallback form.
    FakeResponse paged(const FakeEndpoint& e, const RecordedRequest& request, bool fallback) const {
        std::int64_t page = decimal(request.queryValue("page").value_or("")).value_or(0);
        std::int64_t size = decimal(request.queryValue("page-size").value_or("")).value_or(100);
        if (page < 0) page = 0;
        if (size < 1) size = 100;
        bool repeats = false;
        {
            std::lock_guard lock(mutex);
            auto it = repeatsFirstPage.find(e.section);
            repeats = it != repeatsFirstPage.end() && it->second;
        }
        // A section set to repeat its first page serves page 0 on every request.
        if (repeats) page = 0;
        auto [objects, total] = slice(e.section, page * size, size);
        std::vector<std::string> elements;
        elements.reserve(objects.size());
        for (const auto& o : objects) {
            elements.push_back(fallback ? records.mobileFallbackElement(o) : element(e, o));
        }
        // totalCount is left out for the pagedNoTotal shape and whenever the first page is being
        // repeated.
        const bool withTotal = e.shape != Shape::pagedNoTotal && !repeats;
        std::string body = withTotal ? R"({"totalCount":)" + std::to_string(total) + R"(,"results":)" : R"({"results":)";
        body += joinArray(elements);
        body += "}";
        return FakeResponse::json(std::move(body));
    }

    FakeResponse list(const FakeEndpoint& e, const RecordedRequest& request) const {
        switch (e.shape) {
            // Classic lists are never paged. A wrapped list nests the entries as
            // {key:{"size":n,record:[...]}}.
            case Shape::classicList: {
                std::vector<std::string> entries;
                for (const auto& o : all(e.section)) entries.push_back(records.classicListEntry(e, o));
                if (e.wrapped) {
                    return FakeResponse::json("{" + FakeRecords::quoted(e.key) + R"(:{"size":)" +
                                              std::to_string(entries.size()) + "," + FakeRecords::quoted(e.record) +
                                              ":" + joinArray(entries) + "}}");
                }
                return FakeResponse::json("{" + FakeRecords::quoted(e.key) + ":" + joinArray(entries) + "}");
            }
            // Users and groups get generated names, for example user3 and group3, taken from their
            // ids.
            case Shape::accounts: {
                std::vector<std::string> users, groups;
                for (const auto& o : all(kUsers)) {
                    users.push_back(R"({"id":)" + std::to_string(o.id) + R"(,"name":"user)" + std::to_string(o.id) + "\"}");
                }
                for (const auto& o : all(kGroups)) {
                    groups.push_back(R"({"id":)" + std::to_string(o.id) + R"(,"name":"group)" + std::to_string(o.id) + "\"}");
                }
                return FakeResponse::json(R"({"accounts":{"users":)" + joinArray(users) + R"(,"groups":)" +
                                          joinArray(groups) + "}}");
            }
            case Shape::array: {
                std::vector<std::string> elements;
                // Lists cloud files whose package object still exists. remove() erases the object
                // but keeps its packageFiles entry, so this check hides files of removed packages.
                if (e.section == "jcdsFiles") {
                    std::lock_guard lock(mutex);
                    for (const auto& [id, file] : packageFiles) {
                        if (file.onCloud && collections.at("packages").objects.contains(id)) {
                            elements.push_back(records.jcdsElement(file));
                        }
                    }
                } else {
                    for (const auto& o : all(e.section)) elements.push_back(records.proElement(e, o));
                }
                return FakeResponse::json(joinArray(elements));
            }
            // The flag is read under the lock and copied, and the lock is released before paged()
            // and element() lock again.
            case Shape::mobileDevices: {
                bool served = false;
                {
                    std::lock_guard lock(mutex);
                    served = mobileDetailListing;
                }
                if (!served) return jamfNotFound();
                return paged(e, request, false);
            }
            default:
                return paged(e, request, false);
        }
    }

    // The revision starts at 0 and is raised by change(). Classic single records and Pro settings
    // render differently.
    FakeResponse settingsObject(const FakeEndpoint& e) const {
        std::uint32_t revision = 0;
        {
            std::lock_guard lock(mutex);
            revision = settingsRevisions.at(e.section);
        }
        if (e.shape == Shape::classicSingle) return FakeResponse::json(records.classicSingle(e, revision));
        return FakeResponse::json(records.proSettings(e, revision));
    }

    // A malformed or unknown id gives a 404. The group role reads kGroups, and every other role
    // reads the endpoint's own section. Role-specific renderings come first, then the renderings
    // chosen by shape or section.
    FakeResponse object(const Target& target, std::string_view idText) const {
        const FakeEndpoint& e = *target.endpoint;
        std::optional<std::int64_t> id =
            e.section == "blueprints" ? FakeRecords::parseBlueprintID(idText) : decimal(idText);
        if (!id) return jamfNotFound();
        const std::string collection = target.role == Role::group ? kGroups : e.section;
        auto o = find(collection, *id);
        if (!o) return jamfNotFound();
        switch (target.role) {
            case Role::user:
                return FakeResponse::json(records.accountUser(*o));
            case Role::group:
                return FakeResponse::json(records.accountGroup(*o));
            case Role::classicRecord:
                return FakeResponse::json(e.shape == Shape::computers ? records.computerClassic(*o)
                                                                      : records.mobileClassic(*o));
            default:
                break;
        }
        if (e.shape == Shape::computers) return FakeResponse::json(records.computerDetail(*o));
        if (e.shape == Shape::mobileDevices) return FakeResponse::json(records.mobileDetail(*o));
        if (e.section == "blueprints") return FakeResponse::json(records.blueprintDetail(*o));
        // dpURL is empty when package files are off.
        if (e.section == "distributionPoints") return FakeResponse::json(records.distributionPoint(*o, dpURL));
        return FakeResponse::json(records.classicRecord(e, *o));
    }

    // `response` with the section's names in ISO-8859-1 when they are to be.
    FakeResponse inLatin1(const FakeEndpoint& e, bool listing, FakeResponse response) const {
        {
            std::lock_guard lock(mutex);
            auto it = latin1Names.find(e.section);
            if (it == latin1Names.end() || !(listing ? it->second.first : it->second.second)) return response;
        }
        const std::string plain = "\"" + e.section + " ";
        const std::string latin1 = "\"Caf\xE9 " + e.section + " ";
        std::string& body = response.body;
        for (auto at = body.find(plain); at != std::string::npos; at = body.find(plain, at + latin1.size())) {
            body.replace(at, plain.size(), latin1);
        }
        return response;
    }

    // Order of lookup: exact path, then the mobile detail pattern, then the prefix up to the last
    // slash. Example: JSSResource/computers/id/7 matches the prefix JSSResource/computers/id/ with
    // id "7". id views the local path, so it is valid only inside this call.
    FakeResponse handle(const RecordedRequest& request) const {
        std::string path = request.path().substr(1);
        std::optional<Target> target;
        std::string_view id;
        if (auto it = exact.find(path); it != exact.end()) {
            target = it->second;
        } else if (path.starts_with("api/v2/mobile-devices/") && path.ends_with("/detail")) {
            target = Target{fakeEndpoint("mobileDevices"), Role::object};
            // The prefix is 22 characters and "/detail" is 7, so api/v2/mobile-devices/5/detail
            // gives the id "5".
            id = std::string_view(path).substr(22, path.size() - 22 - 7);
        } else if (auto slash = path.rfind('/'); slash != std::string::npos) {
            if (auto p = prefixes.find(path.substr(0, slash + 1)); p != prefixes.end()) {
                target = p->second;
                id = std::string_view(path).substr(slash + 1);
            }
        }
        if (!target) return jamfNotFound();
        switch (target->role) {
            case Role::version:
                return FakeResponse::json(R"({"version":)" + FakeRecords::quoted(options.jamfProVersion) + "}");
            case Role::auth: {
                std::vector<std::string> names;
                for (const auto& p : options.privileges) names.push_back(FakeRecords::quoted(p));
                return FakeResponse::json(R"({"account":{"id":"1","username":"velto-backup","privileges":)" +
                                          joinArray(names) + R"(},"sites":[],"authenticationType":"OAUTH"})");
            }
            default:
                break;
        }
        // An injected status overrides every other response for the section, settings included.
        if (int status = statusOf(target->endpoint->section); status != 0) return statusReply(status);
        switch (target->role) {
            case Role::list:
                return inLatin1(*target->endpoint, true, list(*target->endpoint, request));
            case Role::mobileFallback:
                return paged(*target->endpoint, request, true);
            default:
                break;
        }
        // Settings endpoints ignore any id in the path.
        if (!target->endpoint->isList()) return settingsObject(*target->endpoint);
        return inLatin1(*target->endpoint, false, object(*target, id));
    }
};

FakeJamfDataset::FakeJamfDataset(FakeJamfServer& server) : FakeJamfDataset(server, Options()) {}

// The weak_ptr makes a route that outlives the dataset answer 404 instead of using freed state.
// packages must exist before build() so that seeded packages register their files, and the lock is
// taken because addLocked requires it.
FakeJamfDataset::FakeJamfDataset(FakeJamfServer& server, Options options)
    : m_impl(std::make_shared<Impl>(server, std::move(options))) {
    std::weak_ptr<Impl> weak = m_impl;
    // Registered before the package routes, which must win for the cloud
    // service's per-file paths.
    server.routeMatching("GET", "/(?:api|JSSResource)/.*", [weak](const RecordedRequest& request) {
        auto impl = weak.lock();
        return impl ? impl->handle(request) : jamfNotFound();
    });
    if (m_impl->options.packageFiles) {
        m_impl->packages = std::make_unique<FakePackageRoutes>(server);
        m_impl->dpURL = m_impl->packages->addDistributionPoint("dp1");
    }
    std::lock_guard lock(m_impl->mutex);
    m_impl->build();
}

FakeJamfDataset::~FakeJamfDataset() = default;

// Every endpoint section, list or settings, in fakeEndpoints() order.
std::vector<std::string> FakeJamfDataset::sections() {
    std::vector<std::string> ids;
    for (const auto& e : fakeEndpoints()) ids.push_back(e.section);
    return ids;
}

// Returns false for an unknown section.
bool FakeJamfDataset::isSettings(std::string_view section) {
    const FakeEndpoint* e = fakeEndpoint(std::string(section));
    return e && !e->isList();
}

// A settings section yields the single kSettingsID. jcdsFiles yields file names. Accounts yield
// user ids followed by group ids.
std::vector<std::string> FakeJamfDataset::ids(std::string_view section) const {
    const FakeEndpoint* e = fakeEndpoint(std::string(section));
    if (!e) throw std::invalid_argument("unknown fake section " + std::string(section));
    if (!e->isList()) return {std::string(kSettingsID)};
    std::vector<std::string> out;
    if (e->section == "jcdsFiles") {
        std::lock_guard lock(m_impl->mutex);
        for (const auto& [id, file] : m_impl->packageFiles) {
            if (file.onCloud && m_impl->collections.at("packages").objects.contains(id)) out.push_back(file.fileName);
        }
        return out;
    }
    for (const auto& o : m_impl->all(e->section)) out.push_back(m_impl->outsideID(e->section, o.id));
    if (e->shape == Shape::accounts) {
        for (const auto& o : m_impl->all(kGroups)) out.push_back(m_impl->outsideID(kGroups, o.id));
    }
    return out;
}

// jcdsFiles is rejected because its entries are derived from packages. The lock stays held across
// every addLocked call, and a count of zero or less adds nothing.
std::vector<std::string> FakeJamfDataset::add(std::string_view section, std::int64_t count) {
    std::string collection;
    if (section == kAccountGroups) {
        collection = kGroups;
    } else {
        const FakeEndpoint* e = fakeEndpoint(std::string(section));
        if (!e || !e->isList() || e->section == "jcdsFiles") {
            throw std::invalid_argument("cannot add to fake section " + std::string(section));
        }
        collection = e->section;
    }
    std::vector<std::string> added;
    std::lock_guard lock(m_impl->mutex);
    auto& c = m_impl->collections[collection];
    for (std::int64_t i = 0; i < count; ++i) added.push_back(m_impl->outsideID(collection, m_impl->addLocked(c, collection)));
    return added;
}

// For a settings section this bumps the revision and ignores id. Otherwise it bumps the object's
// revision, and for device sections also its marker, so marker() then reports a new date.
void FakeJamfDataset::change(std::string_view section, std::string_view id) {
    if (isSettings(section)) {
        std::lock_guard lock(m_impl->mutex);
        ++m_impl->settingsRevisions.at(std::string(section));
        return;
    }
    auto [collection, n] = m_impl->resolve(section, id);
    std::lock_guard lock(m_impl->mutex);
    auto& o = m_impl->objectLocked(collection, n);
    ++o.revision;
    const FakeEndpoint* e = fakeEndpoint(collection);
    if (e && e->isDevices()) ++o.marker;
}

// objectLocked is called only so that a missing object throws before the erase.
void FakeJamfDataset::remove(std::string_view section, std::string_view id) {
    auto [collection, n] = m_impl->resolve(section, id);
    std::lock_guard lock(m_impl->mutex);
    m_impl->objectLocked(collection, n);
    m_impl->collections.at(collection).objects.erase(n);
}

// Moves only the inventory marker and leaves the revision unchanged.
void FakeJamfDataset::touch(std::string_view section, std::string_view id) {
    const FakeEndpoint* e = fakeEndpoint(std::string(section));
    if (!e || !e->isDevices()) throw std::invalid_argument("only devices have inventory markers");
    auto [collection, n] = m_impl->resolve(section, id);
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->objectLocked(collection, n).marker;
}

// No lock is taken here, because find() locks on its own. The date is derived from the object's id
// and marker.
std::string FakeJamfDataset::marker(std::string_view section, std::string_view id) const {
    const FakeEndpoint* e = fakeEndpoint(std::string(section));
    if (!e || !e->isDevices()) throw std::invalid_argument("only devices have inventory markers");
    auto [collection, n] = m_impl->resolve(section, id);
    auto o = m_impl->find(collection, n);
    if (!o) throw std::invalid_argument("no device " + std::string(id));
    return m_impl->records.reportDate(o->id, o->marker);
}

// Setting status 0 clears the injected reply.
void FakeJamfDataset::setSectionStatus(std::string_view section, int status) {
    if (!fakeEndpoint(std::string(section))) throw std::invalid_argument("unknown fake section " + std::string(section));
    std::lock_guard lock(m_impl->mutex);
    m_impl->statuses[std::string(section)] = status;
}

// The section is not checked, and a name that matches no endpoint has no effect.
void FakeJamfDataset::setRepeatsFirstPage(std::string_view section, bool repeats) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->repeatsFirstPage[std::string(section)] = repeats;
}

void FakeJamfDataset::setLatin1Names(std::string_view section, bool inListing, bool inObjects) {
    if (!fakeEndpoint(std::string(section))) throw std::invalid_argument("unknown fake section " + std::string(section));
    std::lock_guard lock(m_impl->mutex);
    m_impl->latin1Names[std::string(section)] = {inListing, inObjects};
}

void FakeJamfDataset::setMobileDetailListing(bool served) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->mobileDetailListing = served;
}

// Null unless options.packageFiles was set.
FakePackageRoutes* FakeJamfDataset::packageRoutes() {
    return m_impl->packages.get();
}

std::string FakeJamfDataset::distributionPointURL() const {
    return m_impl->dpURL;
}

// Matches the requests that the constructor's route claims: GET under /api/ or /JSSResource/.
bool FakeJamfDataset::isAPIRequest(const RecordedRequest& request) {
    const std::string path = request.path();
    return request.method == "GET" && (path.starts_with("/api/") || path.starts_with("/JSSResource/"));
}

}  // namespace velto::testing
