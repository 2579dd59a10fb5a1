/*
 * Tests the client that lists and downloads community playbook YAML files from a GitHub-style
 * repository. It runs through a real curl session against a local fake server, whose address
 * serves as both the listing root and the one raw-content root. listPlaybooks sends one contents
 * request built from the percent-encoded owner, repository and branch. It keeps only .yaml or .yml
 * files whose download address is on an allowed raw host, and fetchYAML downloads such an address
 * with size and UTF-8 checks. Both follow redirects only within their host, map HTTP statuses to
 * fixed messages and report a stopped token as orlim::Cancelled.
 */
#include "brevor/playbooks/community_playbook_repository.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include <orlim/cancellation.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <orlim/json.hpp>

#include "testsupport/fake_playbook_listing_server.hpp"

namespace brevor {
namespace {

using Entry = CommunityPlaybookRepository::Entry;
using velto::testing::FakePlaybookListingServer;
using velto::testing::FakeResponse;

constexpr const char* kOwner = "mac-admins";
constexpr const char* kRepo = "playbooks";
constexpr const char* kBranch = "main";

// One element of a listing; a discarded `downloadURL` leaves the key out.
orlim::Json item(const std::string& name, const std::string& type, const orlim::Json& downloadURL) {
    // The path is always dir/ plus the name, which lets the expectations tell path from name.
    orlim::Json element = {{"name", name}, {"path", "dir/" + name}, {"type", type}, {"sha", "abc"}, {"size", 12}};
    // A discarded value leaves the key out, while nullptr writes an explicit JSON null; the two
    // cases are tested separately.
    if (!downloadURL.is_discarded()) element["download_url"] = downloadURL;
    return element;
}

orlim::Json missing() {
    return orlim::Json(orlim::Json::value_t::discarded);
}

// `start` padded with spaces to `size` bytes, sent without announcing its
// length.
FakeResponse unannounced(const std::string& start, std::uint64_t size) {
    // The body is produced chunk by chunk from an offset and a length, so a size limit must be
    // enforced while reading rather than from a declared length.
    return FakeResponse::generated(size, [start](std::uint64_t offset, std::uint64_t length) {
        std::string piece(length, ' ');
        // Copies only the bytes of start that fall inside this chunk; the rest stays as spaces.
        for (std::uint64_t i = 0; i < length && offset + i < start.size(); ++i) piece[i] = start[offset + i];
        return piece;
    });
}

// Messages of a call, or "ok" when it does not fail.
template <class Call>
std::string failure(Call call) {
    // Only CommunityPlaybookError is turned into text; any other exception, such as a
    // cancellation, escapes and fails the test.
    try {
        call();
        return "ok";
    } catch (const CommunityPlaybookError& error) {
        return error.message();
    }
}

// Counts the requests it is asked to send and answers none.
class UnreachableSession : public orlim::HttpSession {
public:
    // Every request is counted and then fails with cannotConnect, so a count of zero proves that a
    // refused address never reached the session.
    bool stream(const orlim::HttpRequest&, const orlim::HttpStreamHandler&, std::stop_token) override {
        ++requests;
        throw orlim::HttpTransportError(orlim::HttpTransportError::Kind::cannotConnect, "unreachable");
    }
    int requests = 0;
};

class CommunityPlaybookRepositoryTest : public ::testing::Test {
protected:
    FakePlaybookListingServer server;
    // A real curl session, shared by every repository the fixture builds.
    std::shared_ptr<orlim::HttpSession> session = std::make_shared<orlim::CurlHttpSession>();

    // The first member is the listing root and the second holds the allowed raw-content roots;
    // both point at the fake server.
    CommunityPlaybookRepository::Hosts fakeHosts() const { return {server.baseUrl(), {server.baseUrl()}}; }

    CommunityPlaybookRepository repository(std::string owner = kOwner, std::string repo = kRepo,
                                           std::string branch = kBranch) const {
        // A fresh repository is built on each call; all of them share the fake server, whose
        // request log persists across calls.
        return CommunityPlaybookRepository(std::move(owner), std::move(repo), std::move(branch), session, fakeHosts());
    }

    // An address on the fake's raw host.
    std::string raw(const std::string& path) const { return server.baseUrl() + path; }

    void publish(const orlim::Json& listing) {
        server.setListing(kOwner, kRepo, kBranch, FakeResponse::json(listing.dump()));
    }

    Entry servedFile(const std::string& name, FakeResponse reply) {
        server.serve("/raw/" + name, std::move(reply));
        // Name and path are both the file name, and the address is on the fake's raw host, so the
        // host check passes.
        return Entry{name, name, raw("/raw/" + name)};
    }

    std::string fetchFailure(const Entry& entry) {
        return failure([&] { repository().fetchYAML(entry); });
    }
};

// Only Setup.YAML and patching.YML survive, in the listing's order, because extensions match
// case-insensitively. Dropped are directories, submodules, other extensions, a .yaml.bak, null,
// absent, relative or malformed addresses, and addresses on another host or scheme.
TEST_F(CommunityPlaybookRepositoryTest, ListsOnlyYamlFilesWithAllowedAddressesInTheListingsOrder) {
    publish(orlim::Json::array({
        item("Setup.YAML", "file", raw("/raw/Setup.YAML")),
        item("notes.md", "file", raw("/raw/notes.md")),
        item("tools.yaml", "dir", nullptr),
        item("playbook.yaml.bak", "file", raw("/raw/playbook.yaml.bak")),
        item("null-address.yaml", "file", nullptr),
        item("no-address.yaml", "file", missing()),
        item("spaced.yaml", "file", "http://exa mple.com/spaced.yaml"),
        item("relative.yaml", "file", "raw/relative.yaml"),
        item("plain-http.yml", "file", "http://raw.githubusercontent.com/o/r/main/plain-http.yml"),
        item("other-host.yaml", "file", "http://localhost:" + std::to_string(server.port()) + "/raw/x.yaml"),
        item("submodule.yaml", "submodule", raw("/raw/submodule.yaml")),
        item("patching.YML", "file", raw("/raw/patching.YML")),
    }));

    const auto entries = repository().listPlaybooks();

    const std::vector<Entry> expected{{"Setup.YAML", "dir/Setup.YAML", raw("/raw/Setup.YAML")},
                                      {"patching.YML", "dir/patching.YML", raw("/raw/patching.YML")}};
    EXPECT_EQ(entries, expected);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // One request for the top folder: an empty path after contents/, with the branch as ref.
    EXPECT_EQ(requests[0].target, "/repos/mac-admins/playbooks/contents/?ref=main");
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    // No credentials are sent with the listing request.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST_F(CommunityPlaybookRepositoryTest, ListsNothingWhenTheTopFolderHoldsNoPlaybook) {
    // Both an empty listing and one holding only a folder and a Markdown file give an empty
    // result, not an error.
    for (const auto& listing : {orlim::Json::array(), orlim::Json::array({item("docs", "dir", nullptr),
                                                                          item("README.md", "file", raw("/r"))})}) {
        publish(listing);
        EXPECT_TRUE(repository().listPlaybooks().empty()) << listing.dump();
    }
}

TEST_F(CommunityPlaybookRepositoryTest, EncodesOwnerRepositoryAndBranchIntoTheListingAddress) {
    struct Case {
        std::string owner, repo, branch, target;
    };
    // Each part is percent-encoded on its own. A slash becomes %2F, an existing %2f is re-encoded
    // to %252f, the characters ?, =, # and & are encoded, and non-ASCII text goes out as its UTF-8
    // bytes.
    const Case cases[] = {
        {"octo cat", "play/books", "release/2025", "/repos/octo%20cat/play%2Fbooks/contents/?ref=release%2F2025"},
        {"..%2f..", "r?x=1#y", "main&ref=evil", "/repos/..%252f../r%3Fx%3D1%23y/contents/?ref=main%26ref%3Devil"},
        {"Ünïcode", "repo", "feature/ü", "/repos/%C3%9Cn%C3%AFcode/repo/contents/?ref=feature%2F%C3%BC"},
    };
    for (const auto& c : cases) {
        server.setListing(c.owner, c.repo, c.branch,
                          FakeResponse::json(orlim::Json::array({item("a.yaml", "file", raw("/a"))}).dump()));
        // Counting the requests before and after proves that each listing takes exactly one
        // request.
        const size_t before = server.requests().size();
        EXPECT_EQ(repository(c.owner, c.repo, c.branch).listPlaybooks().size(), 1u) << c.target;
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(server.requests().back().target, c.target);
    }
}

TEST_F(CommunityPlaybookRepositoryTest, RefusesAReferenceThatNamesNoRepositoryWithoutARequest) {
    struct Case {
        std::string owner, repo, branch;
    };
    // An empty owner or branch, and an owner or repository of "." or "..", are rejected before any
    // request is made.
    for (const auto& c : {Case{"", kRepo, kBranch}, Case{kOwner, "..", kBranch}, Case{".", kRepo, kBranch},
                          Case{kOwner, kRepo, ""}}) {
        EXPECT_EQ(failure([&] { repository(c.owner, c.repo, c.branch).listPlaybooks(); }),
                  "Invalid repository reference.")
            << c.owner << "/" << c.repo << "@" << c.branch;
    }
    // A listing root that does not parse as a URL gets the same message.
    CommunityPlaybookRepository badRoot(kOwner, kRepo, kBranch, session, {"not a url", {server.baseUrl()}});
    EXPECT_EQ(failure([&] { badRoot.listPlaybooks(); }), "Invalid repository reference.");
    // None of the rejected references reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CommunityPlaybookRepositoryTest, FailsTheWholeListingWhenItIsNotAnArrayOfListingElements) {
    // Builds an otherwise valid element with one key removed.
    const auto noKey = [&](const char* key) {
        auto element = item("b.yaml", "file", raw("/b"));
        element.erase(key);
        return element;
    };
    auto wrongAddressType = item("c.yaml", "file", 5);
    auto wrongNameType = item("d.yaml", "file", raw("/d"));
    wrongNameType["name"] = 7;
    // Each body has one defect: a missing name, path or type, a non-string address or name, a bare
    // string element, an object instead of an array, an invalid UTF-8 byte, or no JSON at all. One
    // bad element fails the whole listing, even next to a valid one.
    const std::string bodies[] = {
        orlim::Json::array({item("a.yaml", "file", raw("/a")), noKey("name")}).dump(),
        orlim::Json::array({noKey("path")}).dump(),
        orlim::Json::array({noKey("type"), item("a.yaml", "file", raw("/a"))}).dump(),
        orlim::Json::array({wrongAddressType}).dump(),
        orlim::Json::array({wrongNameType}).dump(),
        orlim::Json::array({"a.yaml"}).dump(),
        R"({"message":"This is a file, not a folder"})",
        "[{\"name\": \"Caf\xE9.yaml\"}]",
        "not json",
    };
    for (const auto& body : bodies) {
        server.setListing(kOwner, kRepo, kBranch, FakeResponse::json(body));
        EXPECT_TRUE(failure([&] { repository().listPlaybooks(); }).starts_with("Couldn't read the playbook list: "))
            << body;
    }
    // A 204 with no body also cannot be read as a list.
    server.setListing(kOwner, kRepo, kBranch, FakeResponse::empty(204));
    EXPECT_TRUE(failure([&] { repository().listPlaybooks(); }).starts_with("Couldn't read the playbook list: "));
}

TEST_F(CommunityPlaybookRepositoryTest, MapsFailedStatusesOfListingAndDownloadToTheirMessages) {
    struct Case {
        int status;
        std::optional<std::string> rateLimitRemaining;
        std::string message;
    };
    // Only a 403 with X-RateLimit-Remaining of "0" counts as rate limiting. A 403 with quota left
    // or with no header, and a 429 even at "0", get the generic message.
    const Case cases[] = {
        {403, "0", "GitHub rate-limited this request. Try again later."},
        {403, "12", "Request failed (403)."},
        {403, std::nullopt, "Request failed (403)."},
        {404, std::nullopt, "Repository or file not found (404)."},
        {500, std::nullopt, "Request failed (500)."},
        {429, "0", "Request failed (429)."},
    };
    for (const auto& c : cases) {
        FakeResponse reply = FakeResponse::json(R"({"message":"no"})", c.status);
        if (c.rateLimitRemaining) reply.headers = {{"X-RateLimit-Remaining", *c.rateLimitRemaining}};
        server.setListing(kOwner, kRepo, kBranch, reply);
        EXPECT_EQ(failure([&] { repository().listPlaybooks(); }), c.message) << c.status;
        // The download path maps the same reply to the same message.
        EXPECT_EQ(fetchFailure(servedFile("a.yaml", reply)), c.message) << c.status;
    }
    // No listing is registered for someone/else, and the reply that comes back maps to the
    // not-found message.
    EXPECT_EQ(failure([&] { repository("someone", "else").listPlaybooks(); }), "Repository or file not found (404).");
}

TEST_F(CommunityPlaybookRepositoryTest, ReportsATransportFailureAsANetworkError) {
    // Port 1 on the loopback address refuses the connection. The download address is on the
    // configured raw root, so it passes the host check and fails in transport.
    CommunityPlaybookRepository closed(kOwner, kRepo, kBranch, session, {"http://127.0.0.1:1", {"http://127.0.0.1:1"}});
    EXPECT_TRUE(failure([&] { closed.listPlaybooks(); }).starts_with("Network error: "));
    EXPECT_TRUE(failure([&] { closed.fetchYAML({"a.yaml", "a.yaml", "http://127.0.0.1:1/a.yaml"}); })
                    .starts_with("Network error: "));
}

TEST_F(CommunityPlaybookRepositoryTest, RefusesAListingOverFiveMebibytes) {
    const std::string list = orlim::Json::array({item("a.yaml", "file", raw("/a"))}).dump();
    const std::size_t limit = CommunityPlaybookRepository::kMaxListingBytes;
    // A body of exactly kMaxListingBytes is accepted. One byte more is refused whether its length
    // is declared or only found while streaming.
    server.setListing(kOwner, kRepo, kBranch, FakeResponse::json(list + std::string(limit - list.size(), ' ')));
    EXPECT_EQ(repository().listPlaybooks().size(), 1u);
    server.setListing(kOwner, kRepo, kBranch, FakeResponse::json(list + std::string(limit + 1 - list.size(), ' ')));
    EXPECT_EQ(failure([&] { repository().listPlaybooks(); }), "The playbook list is larger than 5 MiB.");
    server.setListing(kOwner, kRepo, kBranch, unannounced(list, limit + 1));
    EXPECT_EQ(failure([&] { repository().listPlaybooks(); }), "The playbook list is larger than 5 MiB.");
}

TEST_F(CommunityPlaybookRepositoryTest, FetchesTheTextExactlyAsServedWithoutAnAcceptHeader) {
    // Leading spaces, CR LF and a UTF-8 é must all come back unchanged.
    const std::string text = "  name: Baseline\r\nresources: []\n# caf\xC3\xA9\n";
    const Entry entry = servedFile("Setup.YAML", FakeResponse::text(text));
    EXPECT_EQ(repository().fetchYAML(entry), text);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/raw/Setup.YAML");
    // Downloads send no Accept header, unlike the listing request.
    EXPECT_EQ(requests[0].header("Accept"), std::nullopt);
    // An empty 204 body reads as an empty file.
    EXPECT_EQ(repository().fetchYAML(servedFile("empty.yaml", FakeResponse::empty(204))), "");
}

TEST_F(CommunityPlaybookRepositoryTest, RefusesAFileOverOneMebibyteOrNotInUtf8) {
    const std::size_t limit = CommunityPlaybookRepository::kMaxFileBytes;
    // The limit is inclusive: a file of exactly kMaxFileBytes bytes is returned whole.
    EXPECT_EQ(repository().fetchYAML(servedFile("full.yaml", FakeResponse::text(std::string(limit, 'a')))).size(),
              limit);
    EXPECT_EQ(fetchFailure(servedFile("huge.yaml", FakeResponse::text(std::string(limit + 1, 'a')))),
              "huge.yaml is larger than 1 MiB.");
    EXPECT_EQ(fetchFailure(servedFile("endless.yaml", unannounced("name: x\n", limit + 1))),
              "endless.yaml is larger than 1 MiB.");
    // A single \xE9 byte with no continuation byte is not valid UTF-8.
    EXPECT_EQ(fetchFailure(servedFile("latin1.yaml", FakeResponse::text("name: Caf\xE9\n"))),
              "latin1.yaml isn't valid UTF-8 text.");
}

TEST_F(CommunityPlaybookRepositoryTest, RefusesToDownloadFromOutsideTheRawContentHostWithoutARequest) {
    const std::string port = std::to_string(server.port());
    // Scheme, host name and port must all match the raw root. The host spelled localhost, https
    // instead of http, the next port, a file: address and an unparseable string are all refused.
    for (const std::string& address : {"http://localhost:" + port + "/raw/a.yaml",
                                      "https://127.0.0.1:" + port + "/raw/a.yaml",
                                      "http://127.0.0.1:" + std::to_string(server.port() + 1) + "/raw/a.yaml",
                                      std::string("file:///etc/passwd"), std::string("not a url")}) {
        EXPECT_EQ(fetchFailure({"a.yaml", "a.yaml", address}),
                  "Refused to download a.yaml: its address is outside the repository's raw-content host.")
            << address;
    }
    // Each refusal happens before any request is made.
    EXPECT_TRUE(server.requests().empty());
}

TEST(CommunityPlaybookRepositoryGitHub, DownloadsOnlyOverHttpsFromTheRawContentHost) {
    auto session = std::make_shared<UnreachableSession>();
    // Without a Hosts argument the built-in roots apply, so only https on
    // raw.githubusercontent.com is allowed here.
    CommunityPlaybookRepository repository("o", "r", "main", session);
    // Refused here: plain http, another host, a host that only begins with the raw host name, one
    // where that name sits before an @ as user info, and the API host.
    for (const char* address : {"http://raw.githubusercontent.com/o/r/main/a.yaml",
                                      "https://example.com/o/r/main/a.yaml",
                                      "https://raw.githubusercontent.com.example.com/a.yaml",
                                      "https://raw.githubusercontent.com@example.com/a.yaml",
                                      "https://api.github.com/repos/o/r/contents/a.yaml"}) {
        EXPECT_EQ(failure([&] { repository.fetchYAML({"a.yaml", "a.yaml", address}); }),
                  "Refused to download a.yaml: its address is outside the repository's raw-content host.")
            << address;
    }
    // None of the refused addresses reached the session.
    EXPECT_EQ(session->requests, 0);
    // The one address allowed does reach the session.
    const Entry allowed{"a.yaml", "a.yaml", "https://raw.githubusercontent.com/o/r/main/a.yaml"};
    // The allowed address is sent exactly once and fails only because UnreachableSession throws.
    EXPECT_TRUE(failure([&] { repository.fetchYAML(allowed); }).starts_with("Network error: "));
    EXPECT_EQ(session->requests, 1);
}

TEST_F(CommunityPlaybookRepositoryTest, FollowsRedirectsOnlyWithinTheAllowedHost) {
    const std::string port = std::to_string(server.port());
    // A relative Location on the same host is followed to its target.
    FakeResponse sameHost = FakeResponse::empty(302);
    sameHost.headers = {{"Location", "/raw/moved.yaml"}};
    server.serve("/raw/moved.yaml", FakeResponse::text("name: Moved\n"));
    EXPECT_EQ(repository().fetchYAML(servedFile("a.yaml", sameHost)), "name: Moved\n");

    const std::string elsewhere[] = {"http://localhost:" + port + "/raw/moved.yaml",
                                     "https://127.0.0.1:" + port + "/raw/moved.yaml", "ftp://127.0.0.1/moved.yaml"};
    // A redirect to another host name, to another scheme or to a non-HTTP scheme is refused after
    // the first response, without a second request.
    for (const auto& location : elsewhere) {
        FakeResponse away = FakeResponse::empty(301);
        away.headers = {{"Location", location}};
        const size_t before = server.requests().size();
        EXPECT_EQ(fetchFailure(servedFile("b.yaml", away)),
                  "Refused to download b.yaml: it was redirected outside the repository's raw-content host.")
            << location;
        EXPECT_EQ(server.requests().size(), before + 1) << location;
    }

    FakeResponse loop = FakeResponse::empty(307);
    loop.headers = {{"Location", "/raw/loop.yaml"}};
    // A redirect to itself ends in a transport error once the redirect limit is reached.
    EXPECT_EQ(fetchFailure(servedFile("loop.yaml", loop)), "Network error: Too many redirects.");
    // A redirect without a Location is reported as a failed request with its status.
    EXPECT_EQ(fetchFailure(servedFile("nowhere.yaml", FakeResponse::empty(302))), "Request failed (302).");
}

TEST_F(CommunityPlaybookRepositoryTest, RefusesAListingRedirectedToAnotherHost) {
    FakeResponse away = FakeResponse::empty(301);
    // A listing redirected to another host is refused without being followed.
    away.headers = {{"Location", "http://localhost:" + std::to_string(server.port()) + "/repos/a/b/contents/"}};
    server.setListing(kOwner, kRepo, kBranch, away);
    EXPECT_EQ(failure([&] { repository().listPlaybooks(); }),
              "Refused to read the playbook list: it was redirected to another host.");
    EXPECT_EQ(server.requests().size(), 1u);

    FakeResponse renamed = FakeResponse::empty(301);
    // A same-host redirect to a renamed owner is followed, and that owner's listing is used.
    renamed.headers = {{"Location", "/repos/new-owner/playbooks/contents/?ref=main"}};
    server.setListing(kOwner, kRepo, kBranch, renamed);
    server.setListing("new-owner", kRepo, kBranch,
                      FakeResponse::json(orlim::Json::array({item("a.yaml", "file", raw("/a"))}).dump()));
    EXPECT_EQ(repository().listPlaybooks().size(), 1u);
}

TEST_F(CommunityPlaybookRepositoryTest, SurfacesCancellationAsCancelled) {
    std::stop_source stop;
    // The token is already stopped, so each call must throw orlim::Cancelled itself rather than a
    // CommunityPlaybookError.
    stop.request_stop();
    publish(orlim::Json::array());
    EXPECT_THROW(repository().listPlaybooks(stop.get_token()), orlim::Cancelled);
    EXPECT_THROW(repository().fetchYAML(servedFile("a.yaml", FakeResponse::text("x")), stop.get_token()),
                 orlim::Cancelled);
}

TEST(CommunityPlaybookRepositoryEntry, IsIdentifiedByPathAndEqualOnAllThreeFields) {
    const Entry a{"a.yaml", "dir/a.yaml", "https://raw.githubusercontent.com/o/r/main/dir/a.yaml"};
    // id() is the path, not the name.
    EXPECT_EQ(a.id(), "dir/a.yaml");
    // Changing only the case of the name, only the path or only the address makes an entry
    // unequal.
    for (Entry other : {Entry{"A.yaml", a.path, a.downloadURL}, Entry{a.name, "a.yaml", a.downloadURL},
                        Entry{a.name, a.path, a.downloadURL + "?x"}}) {
        EXPECT_NE(other, a);
    }
    Entry same = a;
    EXPECT_EQ(same, a);
    EXPECT_EQ(std::hash<Entry>{}(same), std::hash<Entry>{}(a));
    // a and its copy collapse into one element; b.yaml shares the address but differs in name and
    // path, which leaves 2.
    std::unordered_set<Entry> set{a, same, Entry{"b.yaml", "b.yaml", a.downloadURL}};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace brevor
