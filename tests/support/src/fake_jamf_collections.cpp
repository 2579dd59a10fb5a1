/*
 * Keeps in-memory collections of scripts, packages, categories, extension attributes and computers
 * and answers JSON routes for them on the server given to the constructor. The routes are paged,
 * filtered and sorted lists, get, create, replace and delete, plus a computer section patch, a
 * per-computer policy log reply and a streamed package upload. Every route reaches a shared Impl
 * through a weak pointer and takes its mutex before touching the stores, except that the upload
 * streams its body without the lock. Ids come from per-kind counters and are stored as text in
 * each object's id member. Tests seed and inspect state through add, object, objects, size,
 * setPolicyLogs and upload, and can drop href from create replies.
 */
#include "testsupport/fake_jamf_collections.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/text.hpp>

#include "fake_jamf_replies.hpp"
#include "fake_rsql.hpp"

namespace velto::testing {

namespace {

using JamfKind = FakeJamfCollections::Kind;
// The kinds that get the generic list, get, create, replace and delete routes.
constexpr JamfKind kKinds[] = {JamfKind::scripts, JamfKind::packages, JamfKind::categories, JamfKind::extensionAttributes,
                           JamfKind::computers};

// The member that must be unique in a collection; empty for none.
std::string uniqueNameKey(JamfKind kind) {
    // Uniqueness is checked on packageName for packages, not at all for computers, and on name for
    // every other kind.
    switch (kind) {
        case JamfKind::packages: return "packageName";
        case JamfKind::computers: return {};
        default: return "name";
    }
}

// Inventory section names and the members they fill.
const std::map<std::string, std::string>& inventorySections() {
    // Maps section query values to the top-level members they select; an unlisted value makes
    // withSections fail.
    static const std::map<std::string, std::string> sections = {
        {"GENERAL", "general"},
        {"HARDWARE", "hardware"},
        {"OPERATING_SYSTEM", "operatingSystem"},
        {"USER_AND_LOCATION", "userAndLocation"},
        {"STORAGE", "storage"},
        {"SECURITY", "security"},
        {"PURCHASING", "purchasing"},
        {"GROUP_MEMBERSHIPS", "groupMemberships"},
        {"LOCAL_USER_ACCOUNTS", "localUserAccounts"},
        {"CERTIFICATES", "certificates"},
        {"APPLICATIONS", "applications"},
        {"EXTENSION_ATTRIBUTES", "extensionAttributes"},
    };
    return sections;
}

// A sort text "field:asc,other:desc" as (field, descending) pairs.
std::optional<std::vector<std::pair<std::string, bool>>> parseSort(const std::string& text) {
    // Splits on commas, then on the first colon; a key without a direction sorts ascending.
    // "name:desc,id" gives (name, true), (id, false), while an empty text, an empty field as in
    // "a," or a direction other than asc or desc gives nothing.
    std::vector<std::pair<std::string, bool>> keys;
    std::size_t start = 0;
    // The <= lets an empty text or a trailing comma produce one empty key, which is then refused.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string key = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto colon = key.find(':');
        std::string field = key.substr(0, colon);
        std::string direction = colon == std::string::npos ? "asc" : key.substr(colon + 1);
        if (field.empty() || (direction != "asc" && direction != "desc")) return std::nullopt;
        keys.emplace_back(field, direction == "desc");
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return keys;
}

// Numbers and numeric strings by value, other text by bytes, missing first.
int compareValues(const orlim::Json* a, const orlim::Json* b) {
    // A missing value sorts before a present one: a absent and b present give 0 - 1 = -1, and both
    // absent give 0.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    auto numeric = [](const orlim::Json* v) -> std::optional<double> {
        if (v->is_number()) return v->get<double>();
        if (v->is_string()) {
            // Numeric strings compare as numbers, so "9" sorts before "10" and before 10; only
            // text that fakeParseInteger accepts counts.
            if (auto i = fakeParseInteger(v->get<std::string>())) return static_cast<double>(*i);
        }
        return std::nullopt;
    };
    auto na = numeric(a), nb = numeric(b);
    if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
    // Otherwise both sides compare as text, non-strings in their JSON form, so a number against a
    // non-numeric string compares its digits with the string's bytes.
    std::string ta = a->is_string() ? a->get<std::string>() : a->dump();
    std::string tb = b->is_string() ? b->get<std::string>() : b->dump();
    return ta.compare(tb) < 0 ? -1 : (ta == tb ? 0 : 1);
}

// Streams a multipart/form-data body, hashing the part named "file".
class MultipartFileReader {
public:
    // Each part after the first is preceded by CR LF, two dashes and the boundary, so that whole
    // sequence is the delimiter searched for inside bodies.
    explicit MultipartFileReader(std::string boundary) : m_delimiter("\r\n--" + std::move(boundary)) {}

    // Appends the piece and advances the state machine as far as the buffered bytes allow; true
    // asks for more, false means the body cannot be multipart. A piece may split any delimiter or
    // header, since unconsumed bytes stay in m_buffer for the next call.
    bool feed(std::string_view piece) {
        m_buffer.append(piece);
        while (true) {
            if (m_state == State::preamble) {
                // The first delimiter has no CR LF before it.
                const std::string first = m_delimiter.substr(2) + "\r\n";
                auto at = m_buffer.find(first);
                if (at == std::string::npos) return true;
                m_buffer.erase(0, at + first.size());
                m_state = State::headers;
            } else if (m_state == State::headers) {
                auto end = m_buffer.find("\r\n\r\n");
                // Headers not yet complete: keep waiting, unless 16 KiB have piled up without a
                // blank line, which refuses the body.
                if (end == std::string::npos) return m_buffer.size() < 16 * 1024;
                readHeaders(m_buffer.substr(0, end));
                m_buffer.erase(0, end + 4);
                m_state = State::body;
            } else if (m_state == State::body) {
                auto at = m_buffer.find(m_delimiter);
                if (at == std::string::npos) {
                    // The last delimiter-length bytes stay buffered because they may begin a
                    // delimiter split across pieces; with a 20-byte delimiter and 100 buffered
                    // bytes, 80 are hashed and 20 kept.
                    if (m_buffer.size() > m_delimiter.size()) {
                        const std::size_t safe = m_buffer.size() - m_delimiter.size();
                        take(std::string_view(m_buffer).substr(0, safe));
                        m_buffer.erase(0, safe);
                    }
                    return true;
                }
                take(std::string_view(m_buffer).substr(0, at));
                m_buffer.erase(0, at + m_delimiter.size());
                // The file counts as finished only when the part just ended was the file part.
                if (m_inFile) m_fileDone = true;
                m_inFile = false;
                m_state = State::afterDelimiter;
            } else if (m_state == State::afterDelimiter) {
                // Two bytes must be buffered before deciding: two dashes close the body, CR LF
                // starts another part, anything else is malformed.
                if (m_buffer.size() < 2) return true;
                if (m_buffer.compare(0, 2, "--") == 0) {
                    m_state = State::done;
                } else if (m_buffer.compare(0, 2, "\r\n") == 0) {
                    m_buffer.erase(0, 2);
                    m_state = State::headers;
                } else {
                    return false;
                }
            } else {
                // Anything after the closing delimiter is discarded.
                m_buffer.clear();
                return true;
            }
        }
    }

    // Needs both the closing delimiter and a finished file part, so a body cut short or without a
    // part named file is incomplete.
    bool complete() const { return m_state == State::done && m_fileDone; }
    const std::string& fileName() const { return m_fileName; }
    std::uint64_t length() const { return m_length; }
    std::string sha256() { return orlim::toHex(m_hasher.finish()); }

private:
    enum class State { preamble, headers, body, afterDelimiter, done };

    // Decides whether the coming body is hashed: only the first part whose Content-Disposition
    // gives name "file" is, since m_fileDone blocks later ones. The header is matched
    // case-sensitively and values must be quoted.
    void readHeaders(const std::string& headers) {
        m_inFile = false;
        auto disposition = headers.find("Content-Disposition: form-data;");
        if (disposition == std::string::npos) return;
        // Finds key="value" searching from the disposition header's start and returns the text
        // between the quotes.
        auto quoted = [&](const std::string& key) -> std::optional<std::string> {
            auto at = headers.find(key + "=\"", disposition);
            if (at == std::string::npos) return std::nullopt;
            at += key.size() + 2;
            auto end = headers.find('"', at);
            if (end == std::string::npos) return std::nullopt;
            return headers.substr(at, end - at);
        };
        if (quoted("name") == std::optional<std::string>("file") && !m_fileDone) {
            m_inFile = true;
            m_fileName = quoted("filename").value_or("");
        }
    }

    // Bytes of other parts and empty slices are skipped, so the length counts exactly the bytes
    // hashed.
    void take(std::string_view bytes) {
        if (!m_inFile || bytes.empty()) return;
        m_hasher.update(orlim::ByteView(bytes.data(), bytes.size()));
        m_length += bytes.size();
    }

    std::string m_delimiter;
    std::string m_buffer;
    State m_state = State::preamble;
    bool m_inFile = false;
    bool m_fileDone = false;
    std::string m_fileName;
    std::uint64_t m_length = 0;
    orlim::Hasher m_hasher{orlim::HashAlgorithm::sha256};
};

std::optional<std::string> boundaryOf(const std::optional<std::string>& contentType) {
    // Takes the text after boundary= up to the next semicolon and strips one pair of surrounding
    // quotes: "multipart/form-data; boundary="xyz"; a=b" gives xyz. A missing or empty boundary
    // gives nothing, which the upload answers with 400.
    if (!contentType || contentType->rfind("multipart/form-data", 0) != 0) return std::nullopt;
    auto at = contentType->find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    std::string boundary = contentType->substr(at + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
        boundary = boundary.substr(1, boundary.size() - 2);
    }
    if (boundary.empty()) return std::nullopt;
    return boundary;
}

}  // namespace

// Shared by all routes, with mutex guarding every member; baseUrl is copied once from the server
// to build href values.
struct FakeJamfCollections::Impl {
    std::string baseUrl;
    mutable std::mutex mutex;
    std::map<JamfKind, std::map<std::int64_t, orlim::Json>> stores;
    std::map<JamfKind, std::int64_t> lastIds;
    bool includeHref = true;
    // Keyed by the id text exactly as the history URL carries it after percent-decoding.
    std::map<std::string, orlim::Json> policyLogs;
    // Keyed by the decoded id segment of the upload URL.
    std::map<std::string, Upload> uploads;

    // Only positive integers are ids, since counters start at 1; "0", "-3" and "abc" give nothing.
    std::optional<std::int64_t> idOf(const std::string& raw) const {
        auto id = fakeParseInteger(percentDecode(raw, false));
        if (!id || *id <= 0) return std::nullopt;
        return id;
    }

    // Caller holds the lock; the pointer stays valid only until that object is erased.
    orlim::Json* find(JamfKind kind, const std::string& raw) {
        auto id = idOf(raw);
        if (!id) return nullptr;
        auto& store = stores[kind];
        auto it = store.find(*id);
        return it == store.end() ? nullptr : &it->second;
    }

    // Objects lacking the key, or holding a non-string there, never conflict; names are compared
    // with orlim::canonicallyEqual rather than ==.
    bool nameTaken(JamfKind kind, const orlim::Json& object, std::int64_t exceptId) {
        const std::string key = uniqueNameKey(kind);
        if (key.empty() || !object.contains(key) || !object[key].is_string()) return false;
        const std::string name = object[key].get<std::string>();
        for (const auto& [id, other] : stores[kind]) {
            if (id == exceptId || !other.contains(key) || !other[key].is_string()) continue;
            if (orlim::canonicallyEqual(other[key].get<std::string>(), name)) return true;
        }
        return false;
    }

    // Overwrites any id member the object had with the counter's value as text.
    std::string store(JamfKind kind, orlim::Json object) {
        const std::int64_t id = ++lastIds[kind];
        object["id"] = std::to_string(id);
        stores[kind][id] = std::move(object);
        return std::to_string(id);
    }

    // Only the members of the requested sections (GENERAL when none is asked).
    static std::optional<orlim::Json> withSections(const orlim::Json& computer, const std::vector<std::string>& sections) {
        orlim::Json out = orlim::Json::object();
        // id and udid are copied whenever present, whatever sections are asked for.
        for (const char* key : {"id", "udid"}) {
            if (computer.contains(key)) out[key] = computer[key];
        }
        std::vector<std::string> asked = sections;
        // No section query means GENERAL only.
        if (asked.empty()) asked.push_back("GENERAL");
        for (const auto& section : asked) {
            auto it = inventorySections().find(section);
            // One unknown section spoils the whole reply, even when the others are valid.
            if (it == inventorySections().end()) return std::nullopt;
            if (computer.contains(it->second)) out[it->second] = computer[it->second];
        }
        return out;
    }

    // Repeated items are all kept, so ?section=GENERAL&section=HARDWARE asks for both.
    static std::vector<std::string> sectionsOf(const RecordedRequest& request) {
        std::vector<std::string> sections;
        for (auto& [name, value] : request.queryItems()) {
            if (name == "section") sections.push_back(value);
        }
        return sections;
    }

    // Page arguments and sort are checked before the lock; matching and sorting then work on
    // pointers into the stores, which stay valid because the lock is held until the reply is
    // built.
    FakeResponse list(JamfKind kind, const RecordedRequest& request) {
        auto parsed = fakePageArguments(request);
        if (auto* refusal = std::get_if<FakeResponse>(&parsed)) return std::move(*refusal);
        const auto& [page, pageSize, terms] = std::get<FakePageArguments>(parsed);
        std::optional<std::vector<std::pair<std::string, bool>>> sort;
        if (auto text = request.queryValue("sort")) {
            sort = parseSort(*text);
            if (!sort) return fakeJamfError(400, "INVALID_SORT");
        }
        const auto sections = sectionsOf(request);
        std::lock_guard lock(mutex);
        std::vector<const orlim::Json*> matches;
        for (const auto& [id, object] : stores[kind]) {
            // Without filter terms every object matches, in id order.
            if (!terms || fakeRsqlMatches(*terms, object)) matches.push_back(&object);
        }
        if (sort) {
            // stable_sort keeps id order among objects equal on every sort key.
            std::stable_sort(matches.begin(), matches.end(), [&](const orlim::Json* a, const orlim::Json* b) {
                for (const auto& [field, descending] : *sort) {
                    int c = compareValues(fakeJsonAt(*a, field), fakeJsonAt(*b, field));
                    if (c != 0) return descending ? c > 0 : c < 0;
                }
                return false;
            });
        }
        orlim::Json results = orlim::Json::array();
        // The offset is the index of the page's first match; the loop takes at most pageSize
        // matches from there, and an offset past the end gives an empty page.
        const std::uint64_t offset = fakeSaturatingOffset(page, pageSize);
        for (std::uint64_t i = offset; i < matches.size() && i - offset < static_cast<std::uint64_t>(pageSize); ++i) {
            if (kind == JamfKind::computers) {
                auto shown = withSections(*matches[i], sections);
                if (!shown) return fakeJamfError(400, "INVALID_SECTION");
                results.push_back(std::move(*shown));
            } else {
                results.push_back(*matches[i]);
            }
        }
        // totalCount is the number of matches before paging, not the size of this page.
        return fakeJsonReply(orlim::Json{{"totalCount", matches.size()}, {"results", std::move(results)}});
    }

    FakeResponse get(JamfKind kind, const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        orlim::Json* object = find(kind, request.captures.at(0));
        if (!object) return fakeJamfError(404, "NOT_FOUND");
        // Only computers are cut down to sections; other kinds reply with the whole stored object.
        if (kind != JamfKind::computers) return fakeJsonReply(*object);
        auto shown = withSections(*object, sectionsOf(request));
        if (!shown) return fakeJamfError(400, "INVALID_SECTION");
        return fakeJsonReply(*shown);
    }

    FakeResponse create(JamfKind kind, const RecordedRequest& request) {
        auto body = orlim::tryParseJson(request.body);
        if (!body || !body->is_object()) return fakeJamfError(400, "INVALID_JSON");
        std::lock_guard lock(mutex);
        // exceptId 0 skips nothing, since ids start at 1.
        if (nameTaken(kind, *body, 0)) return fakeJamfError(409, "DUPLICATE_FIELD");
        const std::string id = store(kind, std::move(*body));
        orlim::Json reply{{"id", id}};
        // The server's base URL, the kind's path and the new id, unless turned off with
        // setCreateRepliesIncludeHref.
        if (includeHref) reply["href"] = baseUrl + path(kind) + "/" + id;
        return fakeJsonReply(reply, 201);
    }

    FakeResponse replace(JamfKind kind, const RecordedRequest& request) {
        auto body = orlim::tryParseJson(request.body);
        if (!body || !body->is_object()) return fakeJamfError(400, "INVALID_JSON");
        std::lock_guard lock(mutex);
        orlim::Json* object = find(kind, request.captures.at(0));
        if (!object) return fakeJamfError(404, "NOT_FOUND");
        // The stored id is kept whatever the body says, and the object's own name is not counted
        // as a duplicate.
        const std::string id = (*object)["id"].get<std::string>();
        if (nameTaken(kind, *body, *idOf(id))) return fakeJamfError(409, "DUPLICATE_FIELD");
        (*body)["id"] = id;
        *object = std::move(*body);
        return fakeJsonReply(*object);
    }

    FakeResponse remove(JamfKind kind, const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        auto id = idOf(request.captures.at(0));
        // An invalid or unknown id answers 404; success is 204 with no body.
        if (!id || stores[kind].erase(*id) == 0) return fakeJamfError(404, "NOT_FOUND");
        return FakeResponse::empty(204);
    }

    // Merges each member of the body's sections into the stored computer.
    FakeResponse patchComputer(const RecordedRequest& request) {
        // Each top-level member names a section and must be an object; its members overwrite those
        // of the stored section one level deep, so {"general":{"name":"x"}} changes only
        // general.name. A stored section that is not an object is first replaced by an empty one.
        auto body = orlim::tryParseJson(request.body);
        if (!body || !body->is_object()) return fakeJamfError(400, "INVALID_JSON");
        std::lock_guard lock(mutex);
        orlim::Json* computer = find(JamfKind::computers, request.captures.at(0));
        if (!computer) return fakeJamfError(404, "NOT_FOUND");
        for (auto it = body->begin(); it != body->end(); ++it) {
            if (!it.value().is_object()) return fakeJamfError(400, "INVALID_FIELD");
            orlim::Json& section = (*computer)[it.key()];
            if (!section.is_object()) section = orlim::Json::object();
            for (auto member = it.value().begin(); member != it.value().end(); ++member) {
                section[member.key()] = member.value();
            }
        }
        return fakeJsonReply(*computer);
    }

    FakeResponse computerHistory(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        // An unknown computer answers 404 even when logs were set for its id; a known one without
        // logs gets an empty array.
        if (!find(JamfKind::computers, request.captures.at(0))) return fakeJamfError(404, "NOT_FOUND");
        // Logs are looked up by the decoded URL text, so logs set for "7" are not found through a
        // URL id of "07", although find accepts it as computer 7.
        auto it = policyLogs.find(percentDecode(request.captures.at(0), false));
        orlim::Json logs = it == policyLogs.end() ? orlim::Json::array() : it->second;
        return fakeJsonReply(orlim::Json{{"computer_history", {{"policy_logs", logs}}}});
    }

    // The package must exist before the body is read. The lock is released while the body streams
    // so other requests are served meanwhile, and the package is looked up again afterwards since
    // it may have been deleted.
    FakeResponse uploadPackage(const RecordedRequest& request, const FakeJamfServer::BodyReader& readBody) {
        const std::string rawId = request.captures.at(0);
        {
            std::lock_guard lock(mutex);
            if (!find(JamfKind::packages, rawId)) return fakeJamfError(404, "NOT_FOUND");
        }
        auto boundary = boundaryOf(request.header("Content-Type"));
        if (!boundary) return fakeJamfError(400, "INVALID_MULTIPART");
        MultipartFileReader reader(*boundary);
        bool wellFormed = true;
        // The callback returns feed's answer, so reading stops once the data cannot be multipart;
        // a failed read, a refused piece or no complete file part all answer 400.
        if (!readBody([&](std::string_view piece) { return wellFormed = reader.feed(piece); }) || !wellFormed ||
            !reader.complete()) {
            return fakeJamfError(400, "INVALID_MULTIPART");
        }
        Upload upload{reader.fileName(), reader.length(), reader.sha256()};
        const std::string id = percentDecode(rawId, false);
        std::lock_guard lock(mutex);
        // The upload is recorded even if the package was deleted while the body streamed; only the
        // record update needs it to still exist.
        uploads[id] = upload;
        // As a server does once it holds the file: the record reports it.
        if (orlim::Json* package = find(JamfKind::packages, rawId)) {
            (*package)["hashType"] = "SHA_256";
            (*package)["hashValue"] = upload.sha256;
            (*package)["size"] = std::to_string(upload.length);
        }
        orlim::Json reply{{"id", id}};
        if (includeHref) reply["href"] = baseUrl + path(JamfKind::packages) + "/" + id;
        return fakeJsonReply(reply, 201);
    }
};

std::string FakeJamfCollections::path(JamfKind kind) {
    switch (kind) {
        case JamfKind::scripts: return "/api/v1/scripts";
        case JamfKind::packages: return "/api/v1/packages";
        case JamfKind::categories: return "/api/v1/categories";
        case JamfKind::extensionAttributes: return "/api/v1/computer-extension-attributes";
        case JamfKind::computers: return "/api/v1/computers-inventory";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

FakeJamfCollections::FakeJamfCollections(FakeJamfServer& server) : m_impl(std::make_shared<Impl>()) {
    m_impl->baseUrl = server.baseUrl();
    std::weak_ptr<Impl> weak = m_impl;
    // Routes may outlive this object on the server; they then answer 404.
    auto bind = [weak](auto method) {
        return [weak, method](const RecordedRequest& request) {
            auto impl = weak.lock();
            if (!impl) return fakeJamfError(404, "NOT_FOUND");
            return method(*impl, request);
        };
    };
    // Each kind gets list and create on its base path and get, replace and delete on the base path
    // plus an id segment.
    for (JamfKind kind : kKinds) {
        const std::string base = FakeJamfServer::escapeRegex(path(kind));
        const std::string object = base + "/([^/]+)";
        server.routeMatching("GET", base, bind([kind](Impl& i, const RecordedRequest& r) { return i.list(kind, r); }));
        server.routeMatching("POST", base, bind([kind](Impl& i, const RecordedRequest& r) { return i.create(kind, r); }));
        server.routeMatching("GET", object, bind([kind](Impl& i, const RecordedRequest& r) { return i.get(kind, r); }));
        server.routeMatching("PUT", object,
                             bind([kind](Impl& i, const RecordedRequest& r) { return i.replace(kind, r); }));
        server.routeMatching("DELETE", object,
                             bind([kind](Impl& i, const RecordedRequest& r) { return i.remove(kind, r); }));
    }
    // The patch route's capture is the computer id, resolved by find like the inventory routes.
    server.routeMatching("PATCH", FakeJamfServer::escapeRegex("/api/v4/computers-inventory-detail/") + "([^/]+)",
                         bind([](Impl& i, const RecordedRequest& r) { return i.patchComputer(r); }));
    server.routeMatching("GET",
                         FakeJamfServer::escapeRegex("/JSSResource/computerhistory/id/") + "([^/]+)" +
                             FakeJamfServer::escapeRegex("/subset/PolicyLogs"),
                         bind([](Impl& i, const RecordedRequest& r) { return i.computerHistory(r); }));
    // A streaming route: the handler receives a reader for the body rather than a buffered one,
    // and keeps its own weak pointer like the bound routes.
    server.routeStreamingPost(
        FakeJamfServer::escapeRegex(path(JamfKind::packages) + "/") + "([^/]+)" + FakeJamfServer::escapeRegex("/upload"),
        [weak](const RecordedRequest& request, const FakeJamfServer::BodyReader& readBody) {
            auto impl = weak.lock();
            if (!impl) return fakeJamfError(404, "NOT_FOUND");
            return impl->uploadPackage(request, readBody);
        });
}

FakeJamfCollections::~FakeJamfCollections() = default;

// Seeds without the JSON-object and name checks create applies; returns the new id as text.
std::string FakeJamfCollections::add(JamfKind kind, orlim::Json object) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->store(kind, std::move(object));
}

std::optional<orlim::Json> FakeJamfCollections::object(JamfKind kind, const std::string& id) const {
    std::lock_guard lock(m_impl->mutex);
    // Parsed without idOf's positive check; since no stored id is below 1, such text simply finds
    // nothing.
    auto numeric = fakeParseInteger(id);
    if (!numeric) return std::nullopt;
    auto& store = m_impl->stores[kind];
    auto it = store.find(*numeric);
    if (it == store.end()) return std::nullopt;
    return it->second;
}

std::vector<orlim::Json> FakeJamfCollections::objects(JamfKind kind) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<orlim::Json> out;
    // Copies every object of the kind, in id order.
    for (const auto& [id, object] : m_impl->stores[kind]) out.push_back(object);
    return out;
}

std::size_t FakeJamfCollections::size(JamfKind kind) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->stores[kind].size();
}

void FakeJamfCollections::setCreateRepliesIncludeHref(bool include) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->includeHref = include;
}

void FakeJamfCollections::setPolicyLogs(const std::string& computerId, orlim::Json logs) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->policyLogs[computerId] = std::move(logs);
}

std::optional<FakeJamfCollections::Upload> FakeJamfCollections::upload(const std::string& packageId) const {
    std::lock_guard lock(m_impl->mutex);
    // Keyed by the decoded id text of the upload URL.
    auto it = m_impl->uploads.find(packageId);
    if (it == m_impl->uploads.end()) return std::nullopt;
    return it->second;
}

}  // namespace velto::testing
