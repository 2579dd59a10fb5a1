/*
 * Runs the API client against a fake server through the shared client fixture. The tests cover the
 * exact headers sent, strict percent-encoding, one token renewal after a 401, Retry-After parsing
 * on 429, falling back from a newer path to an older one, and how replies and transport failures
 * map to APIError cases. Several tests limit how much of a failing, slow or endless reply may be
 * read or kept, using a byte-counting session and a peak-memory probe. The fixture's token request
 * comes first in the server's log, so request indexes and counts include it.
 */
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <orlim/cancellation.hpp>

#include "testsupport/peak_memory.hpp"
#include "testsupport/received_bytes_session.hpp"
#include "transport/client_fixture.hpp"

namespace brevor {
namespace {

using testing::Probe;
using velto::testing::Fault;
using velto::testing::FakeResponse;
using velto::testing::RecordedRequest;
using namespace std::chrono_literals;

// Passes every request on and keeps the whole-request limit each one carried.
class LimitRecordingSession final : public orlim::HttpSession {
public:
    // Takes shared ownership of the wrapped session, so the same inner session can also serve a
    // token manager and outlives every request that passes through this wrapper.
    explicit LimitRecordingSession(std::shared_ptr<orlim::HttpSession> inner) : m_inner(std::move(inner)) {}
    bool stream(const orlim::HttpRequest& request, const orlim::HttpStreamHandler& handler,
                std::stop_token stop) override {
        {
            // The lock guards only the push, inside its own scope. A slow or blocking inner stream
            // therefore never holds up limits() or another thread's stream call.
            std::lock_guard lock(m_mutex);
            m_limits.push_back(request.totalTimeout);
        }
        // Forwards the request, handler and stop token unchanged and returns the inner result, so
        // code under test sees the same behaviour as with the inner session alone.
        return m_inner->stream(request, handler, stop);
    }
    // Returns a copy made under the lock, so a caller can inspect it while other requests are
    // still being recorded.
    std::vector<std::optional<std::chrono::milliseconds>> limits() const {
        std::lock_guard lock(m_mutex);
        return m_limits;
    }

private:
    std::shared_ptr<orlim::HttpSession> m_inner;
    // Mutable so that the const limits() can still lock it.
    mutable std::mutex m_mutex;
    // One entry per request, in call order. An entry is nullopt when that request carried no
    // whole-request limit.
    std::vector<std::optional<std::chrono::milliseconds>> m_limits;
};

// Keeps only the header names. A set drops order and duplicates, so comparing it with a set
// literal checks exactly which headers were sent, not their order or how often each appeared.
std::set<std::string> headerNames(const RecordedRequest& request) {
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) names.insert(name);
    return names;
}

// An empty subclass, so these tests share one suite name. The server, client, tokens, session and
// uploads members come from the shared fixture.
class APIClientTest : public testing::ClientTest {};

TEST_F(APIClientTest, SendsExactlyTheRequestHeaders) {
    server.route("GET", "/api/v1/probe", FakeResponse::json(R"({"name":"a"})"));
    server.route("DELETE", "/api/v1/probe", FakeResponse::empty(204));
    server.route("POST", "/JSSResource/policies/id/0", FakeResponse::text("<policy><id>7</id></policy>", 201, "text/xml"));

    // The typed send decodes the JSON body into Probe. The two calls after it use the untyped and
    // raw-body variants.
    EXPECT_EQ(client.send<Probe>(Endpoint("api/v1/probe")), Probe{"a"});
    // Built with no body and a nullopt content type. The header check on all[2] shows the effect.
    client.send(Endpoint("api/v1/probe", Endpoint::Method::delete_, {}, std::nullopt, std::nullopt));
    client.sendData(Endpoint("JSSResource/policies/id/0", Endpoint::Method::post, {}, "<policy/>", "application/xml"));

    auto all = server.requests();
    // Index 0 is the token fetch, so the three calls land at indexes 1, 2 and 3.
    ASSERT_EQ(all.size(), 4u);  // the token request first
    const auto& get = all[1];
    // A bodiless GET still carries Content-Type: application/json, but no Content-Length.
    EXPECT_EQ(headerNames(get), (std::set<std::string>{"Accept", "Authorization", "Content-Type", "Host", "User-Agent"}));
    EXPECT_EQ(get.header("Authorization"), "Bearer fake-token-1");
    EXPECT_EQ(get.header("Accept"), "application/json");
    EXPECT_EQ(get.header("Content-Type"), "application/json");
    EXPECT_EQ(get.header("User-Agent"), orlim::CurlHttpSession::defaultUserAgent());
    EXPECT_EQ(get.body, "");

    EXPECT_EQ(all[2].method, "DELETE");
    // A DELETE built with a nullopt content type sends no Content-Type at all, only the four base
    // headers.
    EXPECT_EQ(headerNames(all[2]), (std::set<std::string>{"Accept", "Authorization", "Host", "User-Agent"}));

    const auto& post = all[3];
    // A body adds Content-Length. The endpoint's own content type replaces the JSON default, while
    // Accept stays application/json.
    EXPECT_EQ(headerNames(post),
              (std::set<std::string>{"Accept", "Authorization", "Content-Length", "Content-Type", "Host", "User-Agent"}));
    EXPECT_EQ(post.header("Accept"), "application/json");
    EXPECT_EQ(post.header("Content-Type"), "application/xml");
    EXPECT_EQ(post.body, "<policy/>");
}

TEST_F(APIClientTest, EncodesQueryValuesAndPathSegmentsStrictly) {
    // The regex capture keeps the raw path tail exactly as it was sent, still percent-encoded, for
    // the check on captures.at(0).
    server.routeMatching("GET", "/api/v1/computers/(.*)", [](const RecordedRequest&) { return FakeResponse::json("[]"); });
    // pathSegment encodes the slashes, so "a/../b c" stays a single segment under computers/ and
    // cannot climb out of it.
    client.sendData(Endpoint("api/v1/computers/" + Endpoint::pathSegment("a/../b c"), Endpoint::Method::get,
                             {{"filter", "name==\"C++ & Co\""}, {"page", "0"}}));
    // Traced: each '/' becomes %2F and the space becomes %20, while the dots are kept. The result
    // is a/..%2F... form with one segment.
    auto r = server.requests("GET", "/api/v1/computers/a%2F..%2Fb%20c");
    ASSERT_EQ(r.size(), 1u);
    // Every reserved character in the value is encoded, including '=', '"', '+' and '&'. Because
    // '+' is sent as %2B, the server cannot read it as a space. Parameters keep their given order.
    EXPECT_EQ(r[0].query(), "filter=name%3D%3D%22C%2B%2B%20%26%20Co%22&page=0");
    // Decoding on the server side gives back the original value unchanged.
    EXPECT_EQ(r[0].queryValue("filter"), "name==\"C++ & Co\"");
    EXPECT_EQ(r[0].captures.at(0), "a%2F..%2Fb%20c");
}

TEST_F(APIClientTest, RenewsTheTokenOnceAfterAFirst401) {
    server.route("GET", "/api/v1/probe", FakeResponse::json(R"({"name":"after renewal"})"));
    // The fault answers the first probe with 401 once. The client then fetches a second token and
    // sends the probe again with it.
    server.addFault("GET", "/api/v1/probe", Fault::unauthorizedOnce());
    EXPECT_EQ(client.send<Probe>(Endpoint("api/v1/probe")), Probe{"after renewal"});
    // Two token requests: the initial one and a single renewal.
    EXPECT_EQ(server.tokenRequestCount(), 2u);
    auto probes = server.requests("GET", "/api/v1/probe");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].header("Authorization"), "Bearer fake-token-1");
    EXPECT_EQ(probes[1].header("Authorization"), "Bearer fake-token-2");
}

TEST_F(APIClientTest, RenewsAnExpiredTokenThatTheServerRefuses) {
    server.route("GET", "/api/v1/probe", FakeResponse::json(R"({"name":"x"})"));
    client.sendData(Endpoint("api/v1/probe"));
    // The server stops accepting the token the client still holds. The second call gets a 401,
    // renews, and repeats. A count of 2 means exactly one renewal across both calls.
    server.revokeTokens();
    client.sendData(Endpoint("api/v1/probe"));
    EXPECT_EQ(server.tokenRequestCount(), 2u);
}

TEST_F(APIClientTest, A401OnTheRetryIsFinal) {
    server.route("GET", "/api/v1/probe", FakeResponse::json("{}"));
    // Each fault answers one request. The retry's own 401 is the one thrown, which is why the
    // expected body is "second", and no third token or probe request follows.
    server.addFault("GET", "/api/v1/probe", Fault::withStatus(401, 1, "first"));
    server.addFault("GET", "/api/v1/probe", Fault::withStatus(401, 1, "second"));
    auto error = errorOf([&] { client.sendData(Endpoint("api/v1/probe")); });
    EXPECT_EQ(error, APIError::requestFailed(401, "second"));
    EXPECT_EQ(server.tokenRequestCount(), 2u);
    EXPECT_EQ(server.requests("GET", "/api/v1/probe").size(), 2u);
}

TEST_F(APIClientTest, Reads429RetryAfterOnlyWhenItIsANumber) {
    server.route("GET", "/api/v1/probe", FakeResponse::json("{}"));
    struct Case {
        std::optional<std::string> header;
        std::optional<double> retryAfter;
    };
    // A plain number, whole or decimal, becomes the delay in seconds. An HTTP date, a missing
    // header, or a number with a unit suffix all give nullopt.
    const Case cases[] = {
        {"30", 30.0},
        {"2.5", 2.5},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {std::nullopt, std::nullopt},
        {"30s", std::nullopt},
    };
    for (const auto& c : cases) {
        server.addFault("GET", "/api/v1/probe", Fault::rateLimited(c.header));
        auto error = errorOf([&] { client.sendData(Endpoint("api/v1/probe")); });
        // Streaming the header into the assertion names the failing case; "(none)" stands for the
        // missing header.
        EXPECT_EQ(error, APIError::rateLimited(c.retryAfter)) << c.header.value_or("(none)");
    }
    auto error = errorOf([&] {
        server.addFault("GET", "/api/v1/probe", Fault::rateLimited("30"));
        client.sendData(Endpoint("api/v1/probe"));
    });
    // The delay is printed with one decimal place, so "30" is shown as 30.0s.
    EXPECT_STREQ(error.what(), "Rate limited by Jamf Pro. Retry after 30.0s.");
    // Five cases plus this last call make six calls, and six probes means each call sent exactly
    // once, so a 429 is never repeated.
    EXPECT_EQ(server.requests("GET", "/api/v1/probe").size(), 6u);  // never retried
}

TEST_F(APIClientTest, FallsBackToTheOlderPathOnlyAfterA404) {
    const std::string newer = "/api/v3/computer-groups/smart-groups";
    const std::string older = "/api/v2/computer-groups/smart-groups";
    // The endpoint takes the path without its leading slash, while the server routes use it with
    // the slash.
    const Endpoint endpoint(newer.substr(1));
    struct Case {
        const char* name;
        std::optional<FakeResponse> first;  // none: the newer path is unknown (404)
        std::optional<FakeResponse> second;
        std::optional<Probe> value;
        std::optional<APIError> error;
        std::size_t fallbackRequests;
    };
    // fallbackRequests counts hits on the older path. Only the two cases whose newer path answers
    // 404 reach it; a 400, or a 200 that fails to decode, stays final.
    const Case cases[] = {
        {"404 then 200", std::nullopt, FakeResponse::json(R"({"name":"older"})"), Probe{"older"}, std::nullopt, 1},
        {"400", FakeResponse::json("bad", 400), FakeResponse::json(R"({"name":"older"})"), std::nullopt,
         APIError::requestFailed(400, "bad"), 0},
        {"404 twice", std::nullopt, std::nullopt, std::nullopt,
         APIError::requestFailed(404, R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND"}]})"), 1},
        {"200 undecodable", FakeResponse::json(R"({"nom":"x"})"), FakeResponse::json(R"({"name":"older"})"),
         std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a new fake server, session, token manager and client, so routes, faults
        // and request counts from one case cannot leak into the next.
        velto::testing::FakeJamfServer fresh;
        auto freshSession = std::make_shared<orlim::CurlHttpSession>();
        auto freshTokens = std::make_shared<OAuthTokenManager>(fresh.baseUrl(), fresh.clientId(), freshSession,
                                                               [&] { return fresh.clientSecret(); });
        APIClient freshClient(fresh.baseUrl(), freshTokens, freshSession, uploads.path());
        // When first is unset, the newer path has no route, and the fake server answers it with
        // 404.
        if (c.first) fresh.route("GET", newer, *c.first);
        if (c.second) fresh.route("GET", older, *c.second);
        try {
            // The second argument is the older path, tried only after the newer one fails with
            // 404.
            auto value = freshClient.send<Probe>(endpoint, older.substr(1));
            EXPECT_EQ(std::optional<Probe>(value), c.value) << c.name;
        } catch (const APIError& error) {
            if (c.error) {
                EXPECT_EQ(error, *c.error) << c.name;
            } else {
                // A case with neither a value nor an error expects the decode to fail, since the
                // undecodable 200 never falls back.
                EXPECT_FALSE(c.value) << c.name << ": " << error.what();
                EXPECT_EQ(error.errorCase(), APIError::Case::decodingFailed) << c.name;
            }
        }
        EXPECT_EQ(fresh.requests("GET", older).size(), c.fallbackRequests) << c.name;
        // The newer path is tried exactly once in every case.
        EXPECT_EQ(fresh.requests("GET", newer).size(), 1u) << c.name;
    }
}

TEST_F(APIClientTest, TheUndecodedFallbackVariantFollowsTheSameRule) {
    server.route("DELETE", "/api/v2/groups/1", FakeResponse::empty(204));
    // The untyped variant follows the same rule: the unrouted v3 path answers 404, and one DELETE
    // then goes to v2.
    client.send(Endpoint("api/v3/groups/1", Endpoint::Method::delete_, {}, std::nullopt, std::nullopt), "api/v2/groups/1");
    EXPECT_EQ(server.requests("DELETE", "/api/v3/groups/1").size(), 1u);
    EXPECT_EQ(server.requests("DELETE", "/api/v2/groups/1").size(), 1u);
}

TEST_F(APIClientTest, AnEmpty204IsASuccessWithAnEmptyBody) {
    server.route("DELETE", "/api/v1/probe/1", FakeResponse::empty(204));
    // A 204 with no body: sendData returns an empty string and the untyped send succeeds, but
    // decoding that empty body into a Probe fails.
    const Endpoint endpoint("api/v1/probe/1", Endpoint::Method::delete_, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(client.sendData(endpoint), "");
    EXPECT_NO_THROW(client.send(endpoint));
    EXPECT_EQ(errorOf([&] { client.send<Probe>(endpoint); }).errorCase(), APIError::Case::decodingFailed);
}

TEST_F(APIClientTest, MapsFailingRepliesToRequestFailed) {
    server.route("GET", "/api/v1/probe", FakeResponse::json("{}"));
    // The fault's body holds bytes that are not valid UTF-8. Each one shows as U+FFFD in both
    // message() and what().
    server.addFault("GET", "/api/v1/probe", Fault::nonUtf8(404));
    auto error = errorOf([&] { client.sendData(Endpoint("api/v1/probe")); });
    EXPECT_EQ(error, APIError::requestFailed(404, "\uFFFD( not \uFFFD\uFFFD text"));
    EXPECT_STREQ(error.what(), "Jamf Pro API request failed (404): \uFFFD( not \uFFFD\uFFFD text");

    server.addFault("GET", "/api/v1/probe", Fault::withStatus(403, 1, "forbidden"));
    // A 403 is reported as requestFailed, with its body as the message.
    EXPECT_EQ(errorOf([&] { client.sendData(Endpoint("api/v1/probe")); }), APIError::requestFailed(403, "forbidden"));
    // Two calls in a row each meet 503, and the third gets the routed body. So each 503 ended its
    // own call rather than being repeated within it.
    server.addFault("GET", "/api/v1/probe", Fault::serverErrors(2, 503));
    EXPECT_EQ(errorOf([&] { client.sendData(Endpoint("api/v1/probe")); }).statusCode(), 503);
    EXPECT_EQ(errorOf([&] { client.sendData(Endpoint("api/v1/probe")); }).statusCode(), 503);
    EXPECT_EQ(client.sendData(Endpoint("api/v1/probe")), "{}");
}

// Jamf Pro pretty-prints its JSON errors and the Classic API answers an HTML
// page: the reason must reach the user whole, on one line.
TEST_F(APIClientTest, QuotesTheServersReasonFromPrettyJsonAndHtmlErrors) {
    server.route("POST", "/api/v1/categories",
                 FakeResponse::jamfError(409, "DUPLICATE_FIELD", "Duplicate name", "name"));
    server.route("DELETE", "/JSSResource/computergroups/id/3",
                 FakeResponse::classicErrorPage(409, "Conflict", "Group is used by policy 1"));
    const auto duplicate = errorOf([&] { client.sendData(Endpoint("api/v1/categories", Endpoint::Method::post)); });
    // The pretty-printed line breaks and indentation are folded into single spaces, so the whole
    // reason sits on one line of what().
    EXPECT_STREQ(duplicate.what(),
                 R"(Jamf Pro API request failed (409): { "httpStatus" : 409, "errors" : [ { "code" : )"
                 R"("DUPLICATE_FIELD", "field" : "name", "description" : "Duplicate name", "id" : "0" } ] })");
    // message() keeps the body as it was received, unfolded.
    EXPECT_EQ(duplicate.message(), FakeResponse::jamfError(409, "DUPLICATE_FIELD", "Duplicate name", "name").body);
    const auto used = errorOf([&] {
        client.send(Endpoint("JSSResource/computergroups/id/3", Endpoint::Method::delete_, {}, std::nullopt,
                             std::nullopt));
    });
    // From the HTML page only the text remains. Tags are dropped and the runs of whitespace
    // between blocks are folded into single spaces.
    EXPECT_STREQ(used.what(), "Jamf Pro API request failed (409): Status page Conflict Error: Group is used by policy 1 "
                              "You can get technical details here. Please continue your visit at our home page.");
}

// A server set to ISO-8859-1 answers its errors in it: the reason still
// reaches the user, each byte that is not UTF-8 shown as U+FFFD.
TEST_F(APIClientTest, QuotesTheServersReasonFromAReplyThatIsNotUtf8) {
    server.route("POST", "/api/v1/categories",
                 FakeResponse::text(R"({"httpStatus":409,"errors":[{"code":"DUPLICATE_FIELD",)"
                                    "\"description\":\"La cat\xE9gorie existe d\xE9j\xE0\"}]}",
                                    409, "application/json;charset=ISO-8859-1"));
    const auto duplicate = errorOf([&] { client.sendData(Endpoint("api/v1/categories", Endpoint::Method::post)); });
    // Each byte that is not UTF-8 becomes U+FFFD and the rest is kept as it is. The declared
    // charset is not used to translate the body.
    const std::string reason = R"({"httpStatus":409,"errors":[{"code":"DUPLICATE_FIELD",)"
                               "\"description\":\"La cat\uFFFDgorie existe d\uFFFDj\uFFFD\"}]}";
    EXPECT_EQ(duplicate, APIError::requestFailed(409, reason));
    EXPECT_EQ(duplicate.errorDescription(), "Jamf Pro API request failed (409): " + reason);
}

// A reply body as UTF-16 with its byte-order mark.
std::string utf16Body(std::u16string_view text, bool bigEndian) {
    // The byte-order mark comes first: FE FF marks big-endian, FF FE little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Example: unit 0x00E9 splits into high 0x00 and low 0xE9, so the little-endian form
        // appends E9 then 00. A character outside the BMP arrives as two char16_t units, and each
        // is written the same way.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Whether the text holds a control character other than a tab or a line
// break, a NUL included.
bool holdsControls(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
               return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
           }) ||
           text.find("\xC2\x9B") != std::string_view::npos;
}

// A failed reply of many megabytes costs its error a bounded start of it,
// a UTF-16 reply gives its text, and no byte of a reply ends the error's
// text early or acts on the terminal or log it reaches.
TEST_F(APIClientTest, AFailedReplyIsQuotedFromABoundedStartWithControlsShownSafely) {
    constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;
    std::string latin1;
    while (latin1.size() < kTenMegabytes) latin1 += "Cat\xE9gorie inconnue\n";
    // Five mebi-units of 'A' give a 10 MiB body once each unit becomes two bytes.
    std::u16string manyUnits(kTenMegabytes / 2, u'A');
    const std::string reason = "Conflict: \u00AB\u00E9t\u00E9\u00BB \U0001F600 is in use";
    // The same text as reason. A UTF-16 body must decode to exactly the UTF-8 reason.
    const std::u16string reason16 = u"Conflict: \u00AB\u00E9t\u00E9\u00BB \U0001F600 is in use";
    struct Case {
        const char* what;
        std::string body;
        std::string messageStart;
        std::string quoteStart;
        bool cut;
    };
    // messageStart is the raw quote's start: bad bytes as U+FFFD, line breaks kept. quoteStart is
    // how that start reads inside the description, with line breaks folded to spaces. In the last
    // case, the literal is split so \x9B cannot absorb the following '1' as another hex digit. The
    // explicit length keeps the bytes after the embedded NUL, which would otherwise end the
    // string.
    const Case cases[] = {
        {"10 MB of ISO-8859-1", latin1, "Cat\uFFFDgorie inconnue\nCat\uFFFDgorie",
         "Cat\uFFFDgorie inconnue Cat\uFFFDgorie", true},
        {"10 MB of ASCII", std::string(kTenMegabytes, 'x'), std::string(1000, 'x'), std::string(200, 'x'), true},
        {"UTF-16, little-endian", utf16Body(reason16, false), reason, reason, false},
        {"UTF-16, big-endian", utf16Body(reason16, true), reason, reason, false},
        {"10 MB of UTF-16", utf16Body(manyUnits, false), std::string(1000, 'A'), std::string(200, 'A'), true},
        {"NUL, escapes, DEL and C1", std::string("Refused\0 \x1B[2J\x1B]0;t\x07 done\x7F \xC2\x9B" "1m", 31),
         "Refused\uFFFD \uFFFD[2J\uFFFD]0;t\uFFFD done\uFFFD \uFFFD1m",
         "Refused\uFFFD \uFFFD[2J\uFFFD]0;t\uFFFD done\uFFFD \uFFFD1m", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The route is replaced on each pass and always answers 500.
        server.route("GET", "/api/v1/probe", FakeResponse::text(c.body, 500));
        const auto error = errorOf([&] { client.sendData(Endpoint("api/v1/probe")); });
        ASSERT_TRUE(error.message());
        const std::string& message = *error.message();
        // The message is capped at 256 KiB, however large the body is.
        EXPECT_LE(message.size(), 256u * 1024u);
        EXPECT_TRUE(message.starts_with(c.messageStart)) << message.substr(0, 100);
        // A trailing ellipsis appears exactly when the body was cut. Both short UTF-16 reasons fit
        // whole.
        EXPECT_EQ(message.ends_with("\u2026"), c.cut);
        EXPECT_FALSE(holdsControls(message));
        const std::string description = error.errorDescription();
        EXPECT_TRUE(description.starts_with("Jamf Pro API request failed (500): " + c.quoteStart)) << description;
        EXPECT_EQ(description.ends_with("\u2026"), c.cut) << description;
        EXPECT_FALSE(holdsControls(description));
        // what() returns the same text as errorDescription().
        EXPECT_EQ(std::string(error.what()), description);
    }
}

// A kept-alive connection that the server closes after applying the write:
// the write must not be sent again, and its error must not read as if
// nothing happened.
TEST_F(APIClientTest, AWriteWhoseReplyNeverCameIsSentOnceAndMayHaveBeenApplied) {
    server.route("GET", "/api/v1/probe", FakeResponse::json(R"({"name":"a"})"));
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        server.route(method, "/api/v1/probe/1", FakeResponse::json(R"({"name":"a"})", 201));
    }
    const struct {
        Endpoint::Method method;
        const char* name;
    } writes[] = {
        {Endpoint::Method::post, "POST"},
        {Endpoint::Method::put, "PUT"},
        {Endpoint::Method::patch, "PATCH"},
        {Endpoint::Method::delete_, "DELETE"},
    };
    for (const auto& write : writes) {
        // This read leaves a kept-alive connection open, so the fault that follows hits a reused
        // connection.
        EXPECT_EQ(client.send<Probe>(Endpoint("api/v1/probe")).name, "a");
        server.addFault(write.name, "/api/v1/probe/1", Fault::appliedWithoutReply());
        const auto error = errorOf([&] {
            client.send(Endpoint("api/v1/probe/1", write.method, {}, std::string(R"({"name":"a"})")));
        });
        EXPECT_EQ(error.errorCase(), APIError::Case::transport) << error.what();
        // The description names the method and path and warns that the write may have taken
        // effect.
        EXPECT_TRUE(error.errorDescription().starts_with(std::string("Network error: No reply came to ") + write.name +
                                                         " api/v1/probe/1, which Jamf Pro may have applied: "))
            << error.what();
        // Exactly one request per write method, so none of them was resent.
        EXPECT_EQ(server.requests(write.name, "/api/v1/probe/1").size(), 1u) << write.name;
    }
    // A read is the same whenever it is sent: it may go again.
    EXPECT_EQ(client.send<Probe>(Endpoint("api/v1/probe")).name, "a");
    // The same fault on a read: the GET is repeated and succeeds.
    server.addFault("GET", "/api/v1/probe", Fault::appliedWithoutReply());
    EXPECT_EQ(client.send<Probe>(Endpoint("api/v1/probe")).name, "a");
}

TEST_F(APIClientTest, DecodesListsAndReportsWhatDidNotDecode) {
    server.route("GET", "/api/v1/probes", FakeResponse::json(R"([{"name":"a"},{"name":"b"}])"));
    // The second element's name is a number, so decoding the whole list fails rather than
    // returning part of it.
    server.route("GET", "/api/v1/broken", FakeResponse::json(R"([{"name":"a"},{"name":2}])"));
    EXPECT_EQ(client.send<std::vector<Probe>>(Endpoint("api/v1/probes")), (std::vector<Probe>{{"a"}, {"b"}}));
    auto error = errorOf([&] { client.send<std::vector<Probe>>(Endpoint("api/v1/broken")); });
    EXPECT_EQ(error.errorCase(), APIError::Case::decodingFailed);
    EXPECT_TRUE(error.errorDescription().starts_with("Failed to decode Jamf Pro API response: ")) << error.what();
}

TEST_F(APIClientTest, EncodesRecordsCompactlyWithEscapedSlashes) {
    // The output is compact, with no spaces, and '/' is written as \/.
    EXPECT_EQ(client.encode(Probe{"a/b"}), R"({"name":"a\/b"})");
    // A string holding a byte that is not valid UTF-8 cannot be encoded, and this is reported with
    // the decodingFailed case as well.
    auto error = errorOf([&] { client.encodeJson(orlim::Json{{"n", std::string("\xFF", 1)}}); });
    EXPECT_EQ(error.errorCase(), APIError::Case::decodingFailed);
}

TEST_F(APIClientTest, AnInvalidBaseIsFoundAfterTheTokenAndBeforeAnyRequest) {
    APIClient broken("not a url", tokens, session, uploads.path());
    EXPECT_EQ(errorOf([&] { broken.sendData(Endpoint("api/v1/probe")); }), APIError::invalidBaseURL());
    // One request in all, the token. So the base is checked after the token is fetched and before
    // any API request goes out.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.tokenRequestCount(), 1u);
}

TEST_F(APIClientTest, TransportFailuresAreTransportAndCancellationIsCancelled) {
    server.route("GET", "/api/v1/probe", FakeResponse::json("{}"));
    server.addFault("GET", "/api/v1/probe", Fault::droppedConnection(10));
    auto error = errorOf([&] { client.sendData(Endpoint("api/v1/probe")); });
    EXPECT_EQ(error.errorCase(), APIError::Case::transport);
    EXPECT_TRUE(error.errorDescription().starts_with("Network error: ")) << error.what();

    std::stop_source stop;
    // Stop is requested before the call, so it throws orlim::Cancelled instead of an APIError.
    stop.request_stop();
    EXPECT_THROW(client.sendData(Endpoint("api/v1/probe"), stop.get_token()), orlim::Cancelled);
}

// Real time on the server's side: a byte every 50 ms keeps the idle limit
// from ever firing, so only the limit on the whole request ends it.
TEST_F(APIClientTest, AReplyThatTricklesInIsEndedByTheRequestTimeLimit) {
    // 100 one-byte pieces, each after a 50 ms sleep, take about 5 s in total.
    server.route("GET", "/api/v1/probe", FakeResponse::generated(100, [](std::uint64_t, std::uint64_t) {
                     std::this_thread::sleep_for(50ms);
                     return std::string(1, ' ');
                 }, "application/json"));
    // The fifth argument sets a 300 ms limit on the whole request, which ends the call long before
    // the body is complete.
    APIClient limited(server.baseUrl(), tokens, session, uploads.path(), 300ms);
    const auto error = errorOf([&] { limited.sendData(Endpoint("api/v1/probe")); });
    EXPECT_EQ(error.errorCase(), APIError::Case::transport) << error.what();
}

// A reply that never ends: of a failed one the client reads only the start
// its error quotes, of a successful one no more than the limit, and either
// call then ends. The limit's error names the request, never its query.
TEST_F(APIClientTest, AReplyThatNeverEndsIsReadOnlyAsFarAsItsErrorOrTheLimitAllows) {
    constexpr std::uint64_t kLimit = APIClient::kMaxReplyBytes;
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string path = "/api/v1/computers-inventory";
    // The query is given so the test can check it stays out of the error: tooLarge names only the
    // method and path.
    const Endpoint endpoint("api/v1/computers-inventory", Endpoint::Method::get, {{"page", "0"}, {"page-size", "100"}},
                            std::nullopt, std::nullopt);
    const APIError tooLarge = APIError::decodingFailed(
        "The reply is larger than 256 MiB, the most one reply may hold in memory: GET api/v1/computers-inventory");
    // The start of the endless fault's body; the 500 case expects its quote to begin with this
    // text.
    const std::string records = R"([{"id":"1","name":"endless"},{"id":"1","name":"endless"},)";

    // Wraps the fixture's session and counts the bytes received through it.
    auto received = std::make_shared<velto::testing::ReceivedBytesSession>(session);
    APIClient counted(server.baseUrl(), tokens, received, uploads.path());
    tokens->validToken();  // fetched before anything is measured

    for (const int status : {500, 200}) {
        SCOPED_TRACE(status);
        // The endless body offers twice the limit, so only the client can end the read early.
        server.addFault("GET", path, Fault::endlessBody(status, 2 * kLimit));
        const std::uint64_t receivedBefore = received->received();
        // Resets the peak and returns the current level, used as the baseline for growth.
        const std::uint64_t memoryBefore = velto::testing::resetPeakMemory();
        const APIError error = errorOf([&] { counted.sendData(endpoint); });
        const std::uint64_t grown = velto::testing::peakMemory() - memoryBefore;
        const std::uint64_t read = received->received() - receivedBefore;
        // Waits until the server has stopped sending before the next pass measures anything.
        ASSERT_TRUE(server.waitIdle());
        if (status == 500) {
            EXPECT_EQ(error.errorCase(), APIError::Case::requestFailed) << error.what();
            ASSERT_TRUE(error.message());
            EXPECT_TRUE(error.message()->starts_with(records)) << error.message()->substr(0, 100);
            EXPECT_TRUE(error.message()->ends_with("\u2026"));
            // For a failing status, only the start needed for the quote is read: less than 1 MiB
            // of an offer of twice the limit.
            EXPECT_LT(read, kMiB);
            // heldMemoryBound(0) is the growth allowed when nothing of the body is kept.
            EXPECT_LT(grown, velto::testing::heldMemoryBound(0));
        } else {
            EXPECT_EQ(error, tooLarge) << error.what();
            EXPECT_EQ(error.errorDescription(), "Failed to decode Jamf Pro API response: " + tooLarge.underlying());
            // For 200, reading goes past the limit and stops within one more MiB, with memory
            // growth bounded by the limit.
            EXPECT_GT(read, kLimit);
            EXPECT_LT(read, kLimit + kMiB);
            EXPECT_LT(grown, velto::testing::heldMemoryBound(kLimit));
        }
    }

    // One announced past the limit is refused before any of it is read.
    server.route("GET", path, FakeResponse::generated(kLimit + 1, [](std::uint64_t, std::uint64_t length) {
                     // Generates length spaces for each requested piece. The announced size is one
                     // byte over the limit.
                     return std::string(static_cast<std::size_t>(length), ' ');
                 }, "application/json"));
    const std::uint64_t receivedBefore = received->received();
    EXPECT_EQ(errorOf([&] { counted.sendData(endpoint); }), tooLarge);
    // The received count is unchanged, so the announced length alone caused the refusal.
    EXPECT_EQ(received->received(), receivedBefore);

    server.route("GET", path, FakeResponse::json("[]"));
    // The same client still works after both refusals.
    EXPECT_EQ(counted.sendData(endpoint), "[]");
}

// A reply of unknown length is gathered in pieces once it outgrows one, and
// arrives whole and in order at every size around a piece's.
TEST_F(APIClientTest, AReplyOfUnknownLengthArrivesWholeWhateverItsSize) {
    constexpr std::uint64_t kMiB = 1 << 20;
    // Example: i=0 gives 'a', i=1 gives 'h', and i=4093 gives (28651+1)%26 = 0, which is 'a'.
    // Without the i/4093 term the pattern would repeat every 26 bytes, so a piece placed at an
    // offset shifted by 26 could still match.
    const auto byteAt = [](std::uint64_t i) { return static_cast<char>('a' + (i * 7 + i / 4093) % 26); };
    // The sizes straddle 1 MiB: empty, one byte either side of it, exactly 1 MiB, and several MiB
    // plus an odd tail.
    for (const std::uint64_t size : {std::uint64_t{0}, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 123}) {
        SCOPED_TRACE(size);
        server.route("GET", "/api/v1/probe",
                     FakeResponse::generatedChunked(size, [byteAt](std::uint64_t offset, std::uint64_t length) {
                         // Builds the bytes for offsets [offset, offset+length), so the pieces
                         // line up with expected whatever their size.
                         std::string piece;
                         for (std::uint64_t i = offset; i < offset + length; ++i) piece += byteAt(i);
                         return piece;
                     }));
        std::string expected;
        for (std::uint64_t i = 0; i < size; ++i) expected += byteAt(i);
        const std::string body = client.sendData(Endpoint("api/v1/probe"));
        EXPECT_EQ(body.size(), size);
        EXPECT_TRUE(body == expected);
    }
}

TEST_F(APIClientTest, EveryRequestCarriesALimitOnItsWholeDurationByDefault) {
    server.route("GET", "/api/v1/probe", FakeResponse::json(R"({"name":"a"})"));
    auto recording = std::make_shared<LimitRecordingSession>(session);
    auto recordedTokens = std::make_shared<OAuthTokenManager>(server.baseUrl(), server.clientId(), recording,
                                                              [this] { return server.clientSecret(); });
    // No upload folder or time limit is given, so both take their defaults.
    APIClient defaults(server.baseUrl(), recordedTokens, recording);
    defaults.sendData(Endpoint("api/v1/probe"));
    const auto limits = recording->limits();
    // Both the token fetch and the probe pass through the recording session, since the token
    // manager was given it too.
    ASSERT_EQ(limits.size(), 2u);  // the token, then the probe
    // The default whole-request limit of 5 minutes applies to the token request as well as to the
    // API call.
    EXPECT_EQ(limits[0], std::chrono::milliseconds(5min));
    EXPECT_EQ(limits[1], std::chrono::milliseconds(5min));
}

}  // namespace
}  // namespace brevor
