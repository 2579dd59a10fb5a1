/*
 * Tests CurlHttpSession, which runs libcurl requests against FakeJamfServer on a local port. The
 * tests cover the headers and targets sent, error statuses returned as responses, redirect
 * handling and streamed bodies. They also cover uploads with progress, and the error kind reported
 * for each transport failure. Further tests cover cancellation through a stop token, idle and
 * total timeouts, writes sent at most once, and use from many threads. The fixture declares the
 * server before the session, so the session and its connections are destroyed first.
 */
#include "orlim/http/curl_http_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "orlim/cancellation.hpp"
#include "orlim/http/http_transport_error.hpp"
#include "testsupport/fake_jamf_server.hpp"
#include "testsupport/temp_dir.hpp"

namespace orlim {
namespace {

using velto::testing::Fault;
using velto::testing::FakeJamfServer;
using velto::testing::FakeResponse;
using velto::testing::RecordedRequest;
using namespace std::chrono_literals;

// Only the header names are compared, so tests can check which headers were sent apart from their
// values.
std::set<std::string> headerNames(const RecordedRequest& request) {
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) names.insert(name);
    return names;
}

// A body of `size` bytes whose content depends on the offset, so a shifted or
// repeated piece shows.
std::string patternBytes(std::uint64_t offset, std::uint64_t size) {
    std::string out(size, '\0');
    // The /251 term breaks the 256-byte period of the *7 part. Position 0 gives 0 and position 256
    // gives 1, so a piece shifted by 256 still differs.
    for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>(((offset + i) * 7 + (offset + i) / 251) & 0xFF);
    return out;
}

class CurlHttpSessionTest : public ::testing::Test {
protected:
    // Declared before the session so the session (and its open connections)
    // goes first.
    FakeJamfServer server;
    CurlHttpSession session;

    // Builds a request for this path on the fake server's base URL.
    HttpRequest request(std::string method, std::string path) const {
        HttpRequest r;
        r.method = std::move(method);
        r.url = server.baseUrl() + path;
        return r;
    }

    void open(std::string path, FakeResponse response) { server.route("GET", std::move(path), std::move(response), false); }
};

// Only the caller's headers are sent, plus Host, User-Agent and Content-Length when a method
// carries a body. No other headers from libcurl may appear.
TEST_F(CurlHttpSessionTest, SendsExactlyTheCallersHeaders) {
    open("/plain", FakeResponse::json("{}"));
    server.route("POST", "/form", FakeResponse::json("{}"), false);

    auto get = request("GET", "/plain");
    get.headers.add("Authorization", "Bearer abc");
    session.send(get);
    auto post = request("POST", "/form");
    post.headers.add("Content-Type", "application/x-www-form-urlencoded");
    post.body = HttpBody::bytes("a=1");
    session.send(post);
    // A POST with no body still states its length as 0.
    session.send(request("POST", "/form"));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(headerNames(requests[0]), (std::set<std::string>{"Authorization", "Host", "User-Agent"}));
    EXPECT_EQ(requests[0].header("User-Agent"), CurlHttpSession::defaultUserAgent());
    EXPECT_TRUE(CurlHttpSession::defaultUserAgent().starts_with("Velto/"));
    EXPECT_EQ(headerNames(requests[1]), (std::set<std::string>{"Content-Length", "Content-Type", "Host", "User-Agent"}));
    EXPECT_EQ(requests[1].body, "a=1");
    // The recorded request's header lookup ignores case, so the lower-case name finds
    // Content-Length.
    EXPECT_EQ(requests[1].header("content-length"), "3");
    EXPECT_EQ(headerNames(requests[2]), (std::set<std::string>{"Content-Length", "Host", "User-Agent"}));
    EXPECT_EQ(requests[2].header("Content-Length"), "0");
}

TEST_F(CurlHttpSessionTest, SendsTheTargetAndMethodAsGiven) {
    server.routeMatching("DELETE", "/things/.*", [](const RecordedRequest&) { return FakeResponse::empty(204); }, false);
    // The encoded slash and plus must reach the server as written, neither decoded nor encoded
    // again.
    auto r = request("DELETE", "/things/a%2Fb?name=x%2By&flag");
    auto response = session.send(r);
    EXPECT_EQ(response.status, 204);
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "DELETE");
    EXPECT_EQ(recorded[0].target, "/things/a%2Fb?name=x%2By&flag");
    EXPECT_EQ(recorded[0].queryValue("name"), "x+y");
}

TEST_F(CurlHttpSessionTest, ReturnsErrorStatusesAsResponsesWithHeadersFoundIgnoringCase) {
    // A 503 comes back as a response with its body, not as an exception.
    FakeResponse reply = FakeResponse::json(R"({"error":"nope"})", 503);
    reply.headers = {{"Retry-After", "7"}, {"X-Multi", "a"}, {"x-multi", "b"}};
    open("/busy", reply);
    auto response = session.send(request("GET", "/busy"));
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, R"({"error":"nope"})");
    EXPECT_EQ(response.headers.value("retry-after"), "7");
    EXPECT_EQ(response.headers.value("RETRY-AFTER"), "7");
    // Two headers whose names differ only in case are found as one and joined as "a, b".
    EXPECT_EQ(response.headers.value("X-Multi"), "a, b");
    EXPECT_EQ(response.headers.value("Missing"), std::nullopt);
}

// The redirect is followed by default, and only the final 200's headers are kept.
TEST_F(CurlHttpSessionTest, KeepsOnlyTheHeadersOfTheFinalResponseAfterARedirect) {
    FakeResponse redirect = FakeResponse::empty(302);
    redirect.headers = {{"Location", "/final"}, {"X-Step", "first"}, {"X-Only-First", "1"}};
    open("/start", redirect);
    FakeResponse final = FakeResponse::json("done");
    final.headers = {{"X-Step", "final"}};
    open("/final", final);

    auto response = session.send(request("GET", "/start"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "done");
    EXPECT_EQ(response.headers.value("X-Step"), "final");
    EXPECT_FALSE(response.headers.contains("X-Only-First"));
}

// With redirects not followed, the Location is resolved against the request URL. An absolute path
// keeps the host, "next" replaces the last segment, and a full URL stays as it is.
TEST_F(CurlHttpSessionTest, ReturnsARedirectWithItsResolvedTargetWhenAskedNotToFollow) {
    struct Case {
        std::string location;
        std::string target;
    };
    const Case cases[] = {
        {"/final?x=1", server.baseUrl() + "/final?x=1"},
        {"next", server.baseUrl() + "/dir/next"},
        {"https://elsewhere.example/file", "https://elsewhere.example/file"},
    };
    open("/final", FakeResponse::json("done"));
    for (const auto& c : cases) {
        server.clearRequests();
        FakeResponse redirect = FakeResponse::text("moved", 302);
        redirect.headers = {{"Location", c.location}};
        open("/dir/start", redirect);
        auto r = request("GET", "/dir/start");
        r.followRedirects = false;
        std::optional<HttpResponseHead> head;
        std::string body;
        // The head callback runs first and the body callback per chunk; returning true keeps the
        // transfer going.
        session.stream(r, {[&](const HttpResponseHead& h) { head = h; return true; },
                           [&](std::string_view chunk) { body += chunk; return true; }});
        ASSERT_TRUE(head) << c.location;
        EXPECT_EQ(head->status, 302);
        EXPECT_EQ(head->redirectUrl, c.target);
        EXPECT_EQ(body, "moved");
        // Only the first request reaches the server, so the redirect was not followed.
        EXPECT_EQ(server.requests().size(), 1u) << c.location;
    }
    // Followed by default, and no target is reported then.
    FakeResponse redirect = FakeResponse::empty(302);
    redirect.headers = {{"Location", "/final"}};
    open("/dir/start", redirect);
    std::optional<HttpResponseHead> head;
    // An empty body callback is allowed when only the head matters.
    session.stream(request("GET", "/dir/start"), {[&](const HttpResponseHead& h) { head = h; return true; }, {}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->redirectUrl, std::nullopt);
}

// A 302 without a Location and a 200 that has one both report no redirect target.
TEST_F(CurlHttpSessionTest, ReportsNoRedirectTargetWithoutALocationOrForOtherStatuses) {
    open("/nowhere", FakeResponse::empty(302));
    FakeResponse ok = FakeResponse::json("{}");
    ok.headers = {{"Location", "/elsewhere"}};
    open("/ok", ok);
    for (std::string path : {"/nowhere", "/ok"}) {
        auto r = request("GET", path);
        r.followRedirects = false;
        std::optional<HttpResponseHead> head;
        session.stream(r, {[&](const HttpResponseHead& h) { head = h; return true; }, {}});
        ASSERT_TRUE(head) << path;
        EXPECT_EQ(head->redirectUrl, std::nullopt) << path;
    }
}

TEST_F(CurlHttpSessionTest, FollowsRedirectsOnlyToHttpAndHttps) {
    // A redirect to a scheme other than http or https is refused as a transport error, not
    // followed.
    for (std::string location : {"ftp://127.0.0.1/file", "file:///etc/passwd"}) {
        FakeResponse redirect = FakeResponse::empty(302);
        redirect.headers = {{"Location", location}};
        open("/elsewhere", redirect);
        EXPECT_THROW(session.send(request("GET", "/elsewhere")), HttpTransportError) << location;
    }
}

// A line break in a value, a space in a name and a space in the method could each split or forge
// request lines. All are refused before anything is sent.
TEST_F(CurlHttpSessionTest, RefusesRequestsThatCouldInjectHeaders) {
    auto badHeader = request("GET", "/x");
    badHeader.headers.add("X-Name", "value\r\nInjected: yes");
    EXPECT_THROW(session.send(badHeader), std::invalid_argument);
    auto badName = request("GET", "/x");
    badName.headers.add("X Name", "v");
    EXPECT_THROW(session.send(badName), std::invalid_argument);
    EXPECT_THROW(session.send(request("GE T", "/x")), std::invalid_argument);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlHttpSessionTest, StreamsALargeBodyInChunksAfterItsHead) {
    // Eight mebibytes plus three, so the body does not end on a round buffer size.
    constexpr std::uint64_t kSize = 8 * 1024 * 1024 + 3;
    open("/big", FakeResponse::generated(kSize, patternBytes));

    std::optional<HttpResponseHead> head;
    std::uint64_t received = 0;
    std::size_t chunks = 0;
    bool intact = true;
    HttpStreamHandler handler{
        [&](const HttpResponseHead& h) {
            // The head must come before any body byte.
            EXPECT_EQ(received, 0u);
            head = h;
            return true;
        },
        [&](std::string_view chunk) {
            // Each chunk is compared with the pattern at its running offset, so lost, repeated or
            // reordered bytes clear `intact`.
            intact = intact && chunk == patternBytes(received, chunk.size());
            received += chunk.size();
            ++chunks;
            return true;
        },
    };
    EXPECT_TRUE(session.stream(request("GET", "/big"), handler));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->contentLength, static_cast<std::int64_t>(kSize));
    EXPECT_EQ(received, kSize);
    EXPECT_TRUE(intact);
    // More than ten chunks shows the body is handed over in pieces, not buffered whole.
    EXPECT_GT(chunks, 10u);
}

TEST_F(CurlHttpSessionTest, AHandlerCanEndTheTransferQuietlyOrByThrowing) {
    open("/big", FakeResponse::generated(4 * 1024 * 1024, patternBytes));
    std::uint64_t received = 0;
    // Refusing at the head makes stream return false before any chunk is delivered.
    HttpStreamHandler stopAtHead{[](const HttpResponseHead&) { return false; },
                                 [&](std::string_view c) { received += c.size(); return true; }};
    EXPECT_FALSE(session.stream(request("GET", "/big"), stopAtHead));
    EXPECT_EQ(received, 0u);

    // A null head callback is allowed. Returning false from the first chunk stops the transfer
    // well short of the 4 MiB body.
    HttpStreamHandler stopInBody{nullptr, [&](std::string_view c) {
                                     received += c.size();
                                     return false;
                                 }};
    EXPECT_FALSE(session.stream(request("GET", "/big"), stopInBody));
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 4u * 1024 * 1024);

    // An exception from a callback comes out of stream unchanged.
    HttpStreamHandler throwing{nullptr, [](std::string_view) -> bool { throw std::range_error("disk full"); }};
    EXPECT_THROW(session.stream(request("GET", "/big"), throwing), std::range_error);
}

TEST_F(CurlHttpSessionTest, DeliversTheHeadOnceForAnEmptyBody) {
    open("/empty", FakeResponse::empty(204));
    int heads = 0;
    int chunks = 0;
    HttpStreamHandler handler{[&](const HttpResponseHead& h) {
                                  ++heads;
                                  EXPECT_EQ(h.status, 204);
                                  return true;
                              },
                              [&](std::string_view) { ++chunks; return true; }};
    EXPECT_TRUE(session.stream(request("GET", "/empty"), handler));
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(chunks, 0);
    // send gives an empty string for a body with no bytes.
    EXPECT_EQ(session.send(request("GET", "/empty")).body, "");
}

TEST_F(CurlHttpSessionTest, UploadsAFileWithoutChangingItAndReportsProgress) {
    velto::testing::TempDir dir;
    // An odd size just over three mebibytes, sent from a file.
    const std::string content = patternBytes(0, 3 * 1024 * 1024 + 11);
    auto file = dir.write("upload.bin", content);
    server.route("POST", "/upload", FakeResponse::json("{}"), false);

    auto r = request("POST", "/upload");
    r.body = HttpBody::file(file);
    std::vector<HttpProgress> reports;
    r.onProgress = [&](const HttpProgress& p) { reports.push_back(p); };
    EXPECT_EQ(session.send(r).status, 200);

    auto recorded = server.requests("POST", "/upload");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].body == content);
    ASSERT_FALSE(reports.empty());
    // Upload progress may repeat a value but never go back.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].uploaded, reports[i - 1].uploaded);
    }
    EXPECT_EQ(reports.back().uploaded, content.size());
    // The last report counts every byte as sent, out of a total equal to the file's size.
    EXPECT_EQ(reports.back().uploadTotal, content.size());
}

TEST_F(CurlHttpSessionTest, AStreamedBodyThatFailsEndsTheRequest) {
    server.route("PUT", "/put", FakeResponse::json("{}"), false);
    auto ok = request("PUT", "/put");
    // The source fills the buffer once with the five announced bytes, then returns 0 to end the
    // body.
    ok.body = HttpBody::stream(5, [sent = false](char* buffer, std::size_t) mutable -> std::size_t {
        if (sent) return 0;
        sent = true;
        std::memcpy(buffer, "hello", 5);
        return 5;
    });
    EXPECT_EQ(session.send(ok).status, 200);
    EXPECT_EQ(server.requests("PUT", "/put").at(0).body, "hello");

    auto shortBody = request("PUT", "/put");
    // The source ends at once though 10 bytes were announced, which is reported as a bodySource
    // error.
    shortBody.body = HttpBody::stream(10, [](char*, std::size_t) -> std::size_t { return 0; });
    try {
        session.send(shortBody);
        FAIL() << "a body shorter than announced was sent";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::bodySource);
    }

    auto throwing = request("PUT", "/put");
    // An exception thrown by the source leaves send as it is.
    throwing.body = HttpBody::stream(10, [](char*, std::size_t) -> std::size_t { throw std::runtime_error("read"); });
    EXPECT_THROW(session.send(throwing), std::runtime_error);

    auto missing = request("PUT", "/put");
    // A missing upload file fails with filesystem_error, not as a transport problem.
    missing.body = HttpBody::file("/nonexistent/velto-upload");
    EXPECT_THROW(session.send(missing), std::filesystem::filesystem_error);
}

TEST_F(CurlHttpSessionTest, ADroppedConnectionIsATransportError) {
    open("/drop", FakeResponse::json("{}"));
    // The fault makes the server drop this request's connection; the next send shows the session
    // still works.
    server.addFault("GET", "/drop", Fault::droppedConnection(1000));
    try {
        session.send(request("GET", "/drop"));
        FAIL() << "no error for a dropped connection";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::connectionLost);
        EXPECT_NE(std::string(error.what()), "");
    }
    EXPECT_EQ(session.send(request("GET", "/drop")).status, 200);
}

TEST_F(CurlHttpSessionTest, AnUnreachableServerIsATransportError) {
    std::string url;
    {
        // The server is destroyed at the end of this block, so its address no longer accepts
        // connections.
        FakeJamfServer gone;
        url = gone.baseUrl() + "/x";
    }
    HttpRequest r;
    r.url = url;
    try {
        session.send(r);
        FAIL();
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cannotConnect);
        // The connection was never made, so the error states that the request was not sent.
        EXPECT_FALSE(error.requestSent());
    }
}

// An offline machine at a scheduled time must not lose every later request
// of the process to one failed lookup.
TEST_F(CurlHttpSessionTest, AFailedNameLookupLeavesTheSessionUsable) {
    open("/x", FakeResponse::json("{}"));
    HttpRequest unresolvable;
    // A ".invalid" name never resolves.
    unresolvable.url = "http://no-such-host.invalid/x";
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            session.send(unresolvable);
            FAIL() << "an unresolvable host answered";
        } catch (const HttpTransportError& error) {
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::cannotResolveHost) << error.what();
        }
        // A good request after each failed lookup shows the session keeps working.
        EXPECT_EQ(session.send(request("GET", "/x")).status, 200);
    }
}

// libcurl refuses a URL past its input limit: a fault of this side, which a
// caller must not take for a busy server and retry.
TEST_F(CurlHttpSessionTest, ALocalSetUpFailureIsNotATransportError) {
    open("/x", FakeResponse::json("{}"));
    // A query of nine million characters passes libcurl's limit on URL length.
    HttpRequest tooLong = request("GET", "/x?q=" + std::string(9'000'000, 'a'));
    try {
        session.send(tooLong);
        FAIL() << "libcurl took a 9 MB URL";
    } catch (const HttpTransportError& error) {
        FAIL() << "a set-up failure passed for a transport error: " << error.what();
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("HTTP client set-up failed: ")) << error.what();
    }
    // After the set-up failure, the session still serves requests.
    EXPECT_EQ(session.send(request("GET", "/x")).status, 200);
}

TEST_F(CurlHttpSessionTest, CancelsBeforeSendingWhenStopWasRequested) {
    open("/x", FakeResponse::json("{}"));
    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call throws Cancelled, and no request reaches the server.
    EXPECT_THROW(session.send(request("GET", "/x"), stop.get_token()), Cancelled);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlHttpSessionTest, CancelsATransferThatIsWaitingForTheServer) {
    auto arrived = std::make_shared<std::promise<void>>();
    auto entered = arrived->get_future();
    std::promise<void> release;
    auto released = release.get_future().share();
    // The handler keeps its own copies: it may still be finishing
    // set_value() or waking from wait() after this test body has returned.
    server.route("GET", "/slow", [arrived, released](const RecordedRequest&) {
        arrived->set_value();
        released.wait();
        return FakeResponse::json("{}");
    }, false);

    std::stop_source stop;
    // The send runs on another thread so this one can request the stop while the server holds the
    // request.
    auto result = std::async(std::launch::async, [&] { session.send(request("GET", "/slow"), stop.get_token()); });
    // Waits until the handler has the request, so the stop lands during the wait for the reply.
    entered.wait();
    stop.request_stop();
    EXPECT_THROW(result.get(), Cancelled);
    // Lets the held handler finish, so the server can go idle before it is destroyed.
    release.set_value();
    EXPECT_TRUE(server.waitIdle());
}

// Real time: the silence limit is whole seconds in libcurl. A transfer that
// keeps moving outlives the limit; one that stalls is ended by it.
TEST_F(CurlHttpSessionTest, TheIdleLimitEndsSilenceButNotASlowSteadyTransfer) {
    // A byte every 200 ms for 2.8 s: longer than the idle limit, with ten
    // bytes' room in each of its windows for a loaded machine.
    open("/trickle", FakeResponse::generated(15, [](std::uint64_t offset, std::uint64_t) {
             if (offset > 0) std::this_thread::sleep_for(200ms);
             return std::string(1, 'x');
         }));
    auto trickle = request("GET", "/trickle");
    // Each gap is 200 ms and the idle limit is 2 s, so the transfer never goes silent long enough
    // to end. Its whole run of about 2.8 s passes the limit.
    trickle.idleTimeout = 2s;
    EXPECT_EQ(session.send(trickle).body, std::string(15, 'x'));

    open("/stall", FakeResponse::json("{}"));
    // The reply is held back for 10 s against an idle limit of 1 s, so the limit ends the request
    // first.
    server.addFault("GET", "/stall", Fault::delayed(10s));
    auto stall = request("GET", "/stall");
    stall.idleTimeout = 1s;
    try {
        session.send(stall);
        FAIL() << "a silent server was waited for";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::timedOut);
    }
}

TEST_F(CurlHttpSessionTest, ATotalLimitEndsALongTransfer) {
    open("/stall", FakeResponse::json("{}"));
    server.addFault("GET", "/stall", Fault::delayed(10s));
    auto r = request("GET", "/stall");
    // Only the total limit is set, and it ends the 10-second wait after 200 ms.
    r.totalTimeout = 200ms;
    try {
        session.send(r);
        FAIL();
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::timedOut);
    }
}

// A kept-alive connection that closes after the server applied a request
// but before any reply: libcurl would send it again on a new connection, and
// a write would be applied twice. Reads may be sent again.
TEST_F(CurlHttpSessionTest, AWriteIsSentAtMostOnceWhenItsConnectionClosesUnanswered) {
    open("/ping", FakeResponse::json("{}"));
    // The upload route reads the whole streamed body before it answers.
    server.routeStreamingPost("/upload", [](const RecordedRequest&, const FakeJamfServer::BodyReader& read) {
        read([](std::string_view) { return true; });
        return FakeResponse::json(R"({"id":"1"})", 201);
    }, false);
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        server.route(method, "/items/1", FakeResponse::json(R"({"id":"1"})", 201), false);
    }
    const struct {
        const char* method;
        const char* path;
        HttpBody body;
    } writes[] = {
        {"POST", "/items/1", HttpBody::bytes(R"({"name":"a"})")},
        {"PUT", "/items/1", HttpBody::bytes("<policy/>")},
        {"PATCH", "/items/1", HttpBody::bytes(R"({"name":"b"})")},
        {"DELETE", "/items/1", HttpBody()},
        {"POST", "/upload", HttpBody::stream(100'000, [](char* buffer, std::size_t capacity) {
             std::memset(buffer, 'u', capacity);
             return capacity;
         })},
    };
    for (const auto& write : writes) {
        // A connection kept alive by a read that went before.
        EXPECT_EQ(session.send(request("GET", "/ping")).status, 200);
        // The server applies the write, then closes the connection without any reply.
        server.addFault(write.method, write.path, Fault::appliedWithoutReply());
        // The count below then covers only this write.
        server.clearRequests();
        auto r = request(write.method, write.path);
        r.body = write.body;
        try {
            session.send(r);
            ADD_FAILURE() << write.method << " " << write.path << " was answered";
        } catch (const HttpTransportError& error) {
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::connectionLost) << error.what();
            EXPECT_TRUE(error.requestSent()) << write.method << " " << write.path;
        }
        // The server saw the write exactly once, so libcurl did not send it again on a new
        // connection.
        EXPECT_EQ(server.requests(write.method, write.path).size(), 1u) << write.method << " " << write.path;
    }

    EXPECT_EQ(session.send(request("GET", "/ping")).status, 200);
    server.addFault("GET", "/ping", Fault::appliedWithoutReply());
    server.clearRequests();
    // A GET on a connection closed unanswered is sent again and succeeds, so the server records it
    // twice.
    EXPECT_EQ(session.send(request("GET", "/ping")).status, 200);
    EXPECT_EQ(server.requests("GET", "/ping").size(), 2u);
}

// libcurl looks at a stop only when its own timers wake it (a fifth of a
// second after a request went out, then once a second while the server is
// silent); the wait itself must wake. Stopped as soon as the server holds
// them, most requests used to run on to that timer. Some stops may be late on
// a loaded machine; client_bench measures the figure.
TEST_F(CurlHttpSessionTest, AStopEndsATransferInFlightAtOnce) {
    open("/held", FakeResponse::json("{}"));
    server.route("POST", "/held", FakeResponse::json("{}"), false);
    constexpr int kStops = 20;
    int prompt = 0;
    for (int i = 0; i < kStops; ++i) {
        // Alternates GET and POST, so the stop is checked for reads and for writes.
        const char* method = i % 2 == 0 ? "GET" : "POST";
        server.addFault(method, "/held", Fault::held());
        std::stop_source stop;
        auto result = std::async(std::launch::async, [&] { session.send(request(method, "/held"), stop.get_token()); });
        // Waits until the server holds this one request, so the stop lands while the request is in
        // flight.
        ASSERT_TRUE(server.waitUntilHeld(1));
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        EXPECT_THROW(result.get(), Cancelled) << method;
        // A stop counts as prompt when Cancelled comes within 100 ms.
        if (std::chrono::steady_clock::now() - stopped < 100ms) ++prompt;
        server.releaseHeld();
        // The held handler goes on to the route's answer once released.
        ASSERT_TRUE(server.waitIdle());
    }
    // At least 15 of the 20 stops must be prompt.
    EXPECT_GE(prompt, kStops * 3 / 4);
    EXPECT_EQ(session.send(request("GET", "/held")).status, 200);
}

TEST_F(CurlHttpSessionTest, ServesManyThreadsAtOnceAndReusesConnections) {
    // The server echoes the number from the path, so a response handed to the wrong thread shows.
    // For example, thread 2's eighth request expects "2007".
    server.routeMatching("GET", "/n/([0-9]+)", [](const RecordedRequest& r) { return FakeResponse::json(r.captures[0]); },
                         false);
    constexpr int kThreads = 6;
    constexpr int kPerThread = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto n = std::to_string(t * 1000 + i);
                auto response = session.send(request("GET", "/n/" + n));
                if (response.status != 200 || response.body != n) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);

    // One after another, requests reuse a cached connection.
    server.clearRequests();
    for (int i = 0; i < 4; ++i) session.send(request("GET", "/n/" + std::to_string(i)));
    std::set<int> ports;
    // Requests sent one after another come from a single client port, so one connection was
    // reused.
    for (const auto& r : server.requests()) ports.insert(r.remotePort);
    EXPECT_EQ(ports.size(), 1u);
}

}  // namespace
}  // namespace orlim
