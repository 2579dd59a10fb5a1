// A fake Jamf Pro server on 127.0.0.1 with an ephemeral port: the OAuth
// client-credentials token endpoint, bearer-token checks, programmable routes
// for any method and path, per-route faults, and a record of every request
// exactly as it arrived. Handlers can generate bodies of any size piecewise,
// so large data sets never sit in memory whole. All members are safe to call
// from any thread while the server runs; handlers run on server threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // the request target exactly as sent, query included
    HeaderList headers;  // names as sent; order is not kept
    std::string body;
    std::vector<std::string> captures;  // groups of the route pattern that matched
    int remotePort = 0;                 // tells connections apart

    std::string path() const;   // the target before "?", still percent-encoded
    std::string query() const;  // the raw text after "?", empty when none
    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
    // Query items with %XX decoded; a "+" stays a "+".
    std::vector<std::pair<std::string, std::string>> queryItems() const;
    std::optional<std::string> queryValue(std::string_view name) const;
    // An application/x-www-form-urlencoded body, decoded as a form is: "+" is a space.
    std::map<std::string, std::string> formFields() const;
};

// Decodes %XX escapes; with `plusIsSpace` a "+" becomes a space, as in forms.
std::string percentDecode(std::string_view text, bool plusIsSpace);

struct FakeResponse {
    // Produces up to `maxLength` bytes of a generated body starting at `offset`.
    using Producer = std::function<std::string(std::uint64_t offset, std::uint64_t maxLength)>;

    int status = 200;
    HeaderList headers;
    std::string contentType = "application/json";
    std::string body;
    // A generated body of `generatedSize` bytes replaces `body` when set.
    Producer producer;
    std::uint64_t generatedSize = 0;
    // Sends the generated body in chunks, without a Content-Length.
    bool chunked = false;

    static FakeResponse json(std::string body, int status = 200);
    static FakeResponse text(std::string body, int status = 200, std::string contentType = "text/plain");
    static FakeResponse empty(int status);
    static FakeResponse generated(std::uint64_t size, Producer producer,
                                  std::string contentType = "application/octet-stream");
    static FakeResponse generatedChunked(std::uint64_t size, Producer producer,
                                         std::string contentType = "application/json");
    // A Jamf Pro API error as Jamf Pro writes it, pretty-printed:
    // {"httpStatus", "errors": [{"code", "field" when given, "description",
    // "id"}]}.
    static FakeResponse jamfError(int status, std::string code, std::string description,
                                  std::optional<std::string> field = std::nullopt);
    // The HTML status page the Classic API answers a failed request with:
    // its reason phrase (for example "Conflict") and "Error: " + `message`.
    static FakeResponse classicErrorPage(int status, std::string reason, std::string message);
};

// A misbehaviour the server shows for the next `count` requests to a route
// (every one with count -1), in place of the route's answer; a delay only
// holds the answer back, and a hold keeps it back until releaseHeld() or
// stop(); one that stop() ends is answered 503 without reaching its route.
// A request without a reply reaches its route, which applies it, and then
// its connection closes before any byte of the answer left.
struct Fault {
    enum class Kind { status, rateLimited, delay, dropConnection, nonUtf8Body, hold, noReply, endlessBody };

    Kind kind = Kind::status;
    int status = 500;
    std::string body;
    std::optional<std::string> retryAfter;  // the Retry-After header, sent as given
    std::chrono::milliseconds delay{0};
    std::uint64_t dropAfterBytes = 0;  // body bytes sent before the connection drops
    int count = 1;

    static Fault withStatus(int status, int count = 1, std::string body = {});
    static Fault unauthorizedOnce() { return withStatus(401, 1, R"({"httpStatus":401,"errors":[]})"); }
    static Fault serverErrors(int count, int status = 500) { return withStatus(status, count); }
    static Fault rateLimited(std::optional<std::string> retryAfter, int count = 1);
    static Fault delayed(std::chrono::milliseconds delay, int count = 1);
    static Fault held(int count = 1);
    // Announces a body of twice `afterBytes` + 16 bytes and closes the
    // connection after `afterBytes` of them.
    static Fault droppedConnection(std::uint64_t afterBytes = 0, int count = 1);
    static Fault nonUtf8(int status, int count = 1);
    static Fault appliedWithoutReply(int count = 1);
    // A chunked JSON body with `status` that does not end: it goes on until
    // the client hangs up or the server stops. `dropAfterBytes` guards
    // against a client that would read it all: once that much has gone, the
    // connection drops.
    static Fault endlessBody(int status, std::uint64_t dropAfterBytes, int count = 1);
};

class FakeJamfServer {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    static constexpr std::string_view kTokenPath = "/api/oauth/token";

    struct Options {
        std::string clientId = "velto-test-client";
        std::string clientSecret = "s3cr+t/=&%~ ü";
        std::int64_t expiresIn = 1200;
        std::uint16_t port = 0;  // 0: an ephemeral port
        // Held before every answer, as a real server takes tens of
        // milliseconds; a delayed answer holds only its own connection.
        std::chrono::milliseconds replyDelay{0};
        // Connections served at once: each kept-alive connection holds one
        // thread until it closes.
        std::size_t threads = 32;
    };

    FakeJamfServer();
    explicit FakeJamfServer(Options options);
    ~FakeJamfServer();
    FakeJamfServer(const FakeJamfServer&) = delete;
    FakeJamfServer& operator=(const FakeJamfServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string baseUrl() const;
    std::string clientId() const;
    std::string clientSecret() const;

    void setClientCredentials(std::string clientId, std::string clientSecret);
    // The "expires_in" of the next token replies.
    void setTokenLifetime(std::int64_t seconds);
    // Forgets every issued token: the next authenticated request gets 401.
    void revokeTokens();
    std::vector<std::string> issuedTokens() const;

    // Answers `method` on exactly `path` (raw, with its leading "/"). A later
    // route for the same request wins. Routes require a valid bearer token
    // unless `requiresToken` is false.
    void route(std::string method, std::string path, Handler handler, bool requiresToken = true);
    void route(std::string method, std::string path, FakeResponse response, bool requiresToken = true);
    // Answers `method` on every raw path the ECMAScript `pattern` matches
    // whole; its groups arrive as RecordedRequest::captures.
    void routeMatching(std::string method, std::string pattern, Handler handler, bool requiresToken = true);
    // Reads the body of a streamed request piece by piece until it ends or
    // `onPiece` returns false; returns false when the body could not be read.
    using BodyReader = std::function<bool(const std::function<bool(std::string_view piece)>& onPiece)>;
    using StreamingHandler = std::function<FakeResponse(const RecordedRequest&, const BodyReader&)>;
    // Answers POSTs on raw paths the pattern matches whole without holding
    // their bodies: the handler reads the body itself, and the request is
    // recorded without one. Checked before every other route.
    void routeStreamingPost(std::string pattern, StreamingHandler handler, bool requiresToken = true);
    // A pattern for routeMatching that matches `text` as it stands.
    static std::string escapeRegex(std::string_view text);

    // Queues a fault for requests of `method` to exactly `path` (the token
    // path included). Faults of one route apply in the order added.
    void addFault(std::string method, std::string path, Fault fault);

    // Requests a hold fault keeps back right now, and a wait of at most
    // `timeout` until at least `count` are; false when fewer are by then.
    // The hold's state is the server's, so a test may end with requests held.
    std::size_t heldCount() const;
    bool waitUntilHeld(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Lets every request held now go on to its answer.
    void releaseHeld();
    // Waits at most `timeout` until no handler runs, held ones included: what
    // a released request or one its client gave up on still does on the
    // server's threads (a route's change to a fake's state) is done once it
    // returns true. A generated body is still produced after its handler; an
    // endless body counts as running until it has ended.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Bytes of endless bodies that left the server so far. The client may
    // not have read the last of them: the sockets' buffers hold a few MB.
    std::uint64_t endlessBodyBytes() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    // Every request but those to the token path, in order.
    std::vector<RecordedRequest> apiRequests() const;
    std::size_t tokenRequestCount() const;
    void clearRequests();

    // Stops serving and wakes delayed handlers; the destructor does it too.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velto::testing
