#include "testsupport/fake_jamf_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace velto::testing {

namespace {

// Folds only A to Z and ignores the locale, so header names compare the same under any C locale.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive ASCII equality for header names; sizes are compared first, so "Host" matches
// "host" but not "Host ".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Returns -1 for a non-hex character, so percentDecode leaves a malformed escape as literal text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits on '&' and skips empty pieces as in "a&&b". A piece without '=' gets an empty value, and
// name and value are decoded separately, so an encoded "%26" stays inside its value. Repeated
// names are all kept, in order.
std::vector<std::pair<std::string, std::string>> splitPairs(std::string_view text, bool plusIsSpace) {
    std::vector<std::pair<std::string, std::string>> items;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        items.emplace_back(percentDecode(pair.substr(0, eq), plusIsSpace),
                           eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), plusIsSpace));
    }
    return items;
}

// httplib answers these itself; every other method is routed by us.
const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

// The request headers httplib adds on its own.
bool isServerAddedHeader(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Header the pre-routing handler stores a multipart Content-Type under, so recordOf can restore
// it; recordOf drops this header from the recorded headers.
const char* const kOriginalContentType = "X-Fake-Jamf-Original-Content-Type";

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Escapes the four characters that could end text or a double-quoted attribute in the status page;
// apostrophes pass through.
std::string htmlText(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Shuts down this server's end of the connection from `remotePort`, so that
// nothing more is sent or read on it: the answer written after this never
// leaves. The handler runs on that connection's thread, so its socket is open.
void shutDownConnection(std::uint16_t serverPort, int remotePort) {
    std::error_code error;
    // Walks this process's descriptors. With the error_code overload, a failure to open
    // /proc/self/fd ends the loop without throwing, and then nothing is shut down.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The listening socket also has the server port locally, but getpeername fails on it and
        // skips it; a descriptor that is not a socket already fails getsockname.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != serverPort) {
            continue;
        }
        sockaddr_in peer{};
        length = sizeof peer;
        // Only the peer port picks out the connection, not its address. After the match, SHUT_RDWR
        // ends both directions while the descriptor stays open for httplib to close.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            ntohs(peer.sin_port) != remotePort) {
            continue;
        }
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

}  // namespace

// Decodes %XX only when both following characters are hex digits, so "%zz" or a trailing "%4" is
// copied literally. With plusIsSpace, as in form bodies, '+' becomes a space. For example,
// "a%2Bb+c" gives "a+b c" as a form and "a+b+c" as a query.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two hex digits just consumed.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The undecoded target up to the first '?'; "/a?b=1" gives "/a".
std::string RecordedRequest::path() const {
    return target.substr(0, target.find('?'));
}

std::string RecordedRequest::query() const {
    auto q = target.find('?');
    // Raw text after the first '?', or empty when there is no '?'.
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Returns the first header whose name matches in any ASCII case; later duplicates are never
// returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (sameName(n, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::queryItems() const {
    // In a query, '+' stays '+', unlike in form fields.
    return splitPairs(query(), false);
}

// Names compare exactly after decoding. The first of repeated names wins, and "?flag" gives an
// empty string, not nothing.
std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
    for (auto& [n, v] : queryItems()) {
        if (n == name) return v;
    }
    return std::nullopt;
}

// map::emplace keeps the first value of a repeated field, so "a=1&a=2" gives a=1.
std::map<std::string, std::string> RecordedRequest::formFields() const {
    std::map<std::string, std::string> fields;
    for (auto& [n, v] : splitPairs(body, true)) fields.emplace(n, v);
    return fields;
}

FakeResponse FakeResponse::json(std::string body, int status) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

FakeResponse FakeResponse::text(std::string body, int status, std::string contentType) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeResponse FakeResponse::empty(int status) {
    FakeResponse r;
    r.status = status;
    // With both the body and the type empty, apply sets no content, so the reply has no body.
    r.contentType.clear();
    return r;
}

// The reply gets a Content-Length of size, and apply asks producer for pieces of at most 64 KiB
// while sending.
FakeResponse FakeResponse::generated(std::uint64_t size, Producer producer, std::string contentType) {
    FakeResponse r;
    r.generatedSize = size;
    r.producer = std::move(producer);
    r.contentType = std::move(contentType);
    return r;
}

FakeResponse FakeResponse::generatedChunked(std::uint64_t size, Producer producer, std::string contentType) {
    FakeResponse r = generated(size, std::move(producer), std::move(contentType));
    // Sent with chunked encoding instead of a length; apply signals the end once the offset
    // reaches size.
    r.chunked = true;
    return r;
}

// Jamf Pro's own layout: two spaces a level, " : " after names, and an
// array's objects opened on the line of its "[".
FakeResponse FakeResponse::jamfError(int status, std::string code, std::string description,
                                     std::optional<std::string> field) {
    // Written by hand to keep the described layout byte for byte. jsonString keeps each value
    // valid JSON, and "id" comes last so no trailing comma appears.
    std::string body = "{\n  \"httpStatus\" : " + std::to_string(status) + ",\n  \"errors\" : [ {\n";
    body += "    \"code\" : " + jsonString(code) + ",\n";
    if (field) body += "    \"field\" : " + jsonString(*field) + ",\n";
    body += "    \"description\" : " + jsonString(description) + ",\n";
    body += "    \"id\" : \"0\"\n  } ]\n}";
    return json(std::move(body), status);
}

FakeResponse FakeResponse::classicErrorPage(int status, std::string reason, std::string message) {
    // Reason and message are HTML-escaped; the rest is fixed markup served as text/html.
    std::string body = "<html>\n<head>\n   <title>Status page</title>\n</head>\n"
                       "<body style=\"font-family: sans-serif;\">\n"
                       "<p style=\"font-size: 1.2em;font-weight: bold;margin: 1em 0px;\">" +
                       htmlText(reason) + "</p>\n<p>Error: " + htmlText(message) +
                       "</p>\n<p>You can get technical details <a "
                       "href=\"http://www.w3.org/Protocols/rfc2616/rfc2616-sec10.html\">here</a>.<br>\n"
                       "Please continue your <a href=\"#\" onClick=\"history.go(-1);return false;\">visit</a> "
                       "at our home page.\n</p>\n</body>\n</html>\n";
    return text(std::move(body), status, "text/html;charset=UTF-8");
}

// In every factory, count is how many matching requests the fault answers; takeFault removes a
// fault only when a positive count reaches zero, so a count of zero or less never runs out.
Fault Fault::withStatus(int status, int count, std::string body) {
    Fault f;
    f.kind = Kind::status;
    f.status = status;
    f.count = count;
    f.body = std::move(body);
    return f;
}

// answerFault sends a Retry-After header only when retryAfter is set.
Fault Fault::rateLimited(std::optional<std::string> retryAfter, int count) {
    Fault f;
    f.kind = Kind::rateLimited;
    f.status = 429;
    f.retryAfter = std::move(retryAfter);
    f.body = R"({"httpStatus":429,"errors":[{"code":"TOO_MANY_REQUESTS"}]})";
    f.count = count;
    return f;
}

// Matching requests wait in hold() until releaseHeld or stop, then go on to any later fault and to
// the route.
Fault Fault::held(int count) {
    Fault f;
    f.kind = Kind::hold;
    f.count = count;
    return f;
}

// wait() serves the delay and ends it early on stop, then the request goes on.
Fault Fault::delayed(std::chrono::milliseconds delay, int count) {
    Fault f;
    f.kind = Kind::delay;
    f.delay = delay;
    f.count = count;
    return f;
}

// Sends afterBytes bytes of a body announced as longer, so the client gets a short body.
Fault Fault::droppedConnection(std::uint64_t afterBytes, int count) {
    Fault f;
    f.kind = Kind::dropConnection;
    f.dropAfterBytes = afterBytes;
    f.count = count;
    return f;
}

// The route still runs and its effects happen, but the connection is shut down before the answer
// is written.
Fault Fault::appliedWithoutReply(int count) {
    Fault f;
    f.kind = Kind::noReply;
    f.count = count;
    return f;
}

// A chunked JSON array that keeps growing until dropAfterBytes is reached or the server stops.
Fault Fault::endlessBody(int status, std::uint64_t dropAfterBytes, int count) {
    Fault f;
    f.kind = Kind::endlessBody;
    f.status = status;
    f.dropAfterBytes = dropAfterBytes;
    f.count = count;
    return f;
}

Fault Fault::nonUtf8(int status, int count) {
    Fault f;
    f.kind = Kind::nonUtf8Body;
    f.status = status;
    // The fixed body is sent as text/plain with the given status.
    f.body = std::string("\xC3\x28 not \xFF\xFE text", 14);
    f.count = count;
    return f;
}

// State shared by handler threads and the test thread, coordinated through mutex and the stopped
// condition variable.
struct FakeJamfServer::Impl {
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
        // When set, a request without a currently valid bearer token gets 401 before the handler
        // runs.
        bool requiresToken;
    };
    struct QueuedFault {
        std::string method;
        std::string path;
        Fault fault;
    };

    httplib::Server server;
    std::thread thread;
    std::uint16_t port = 0;
    // Captured by the socket-options hook at bind time so the constructor can call listen again
    // with a larger backlog.
    int listeningSocket = -1;

    mutable std::mutex mutex;
    // Told when the server stops and when held requests come or go.
    mutable std::condition_variable stopped;
    // Set by stop(); it ends wait(), hold() and endless bodies early.
    bool stopping = false;
    // Requests currently waiting in hold(); waitUntilHeld watches it.
    std::size_t held = 0;
    // Counts releaseHeld calls. A held request goes on once this differs from the value it saw on
    // arrival, so one release frees every request held at that moment and none that arrive later.
    std::uint64_t releases = 0;
    // Handlers running now, held ones included, and endless bodies being sent.
    std::size_t inFlight = 0;
    // Bytes of endless bodies accepted by the sink so far, summed over all requests.
    std::uint64_t endlessBytes = 0;
    Options options;
    // Waited before the fault lookup of every request.
    std::chrono::milliseconds replyDelay{0};
    // Searched newest first, so a later route with the same method and a matching pattern
    // overrides an earlier one.
    std::vector<Route> routes;
    struct StreamingRoute {
        std::regex pattern;
        StreamingHandler handler;
        bool requiresToken;
    };
    // Consulted only by handleWithReader; also searched newest first, matching on the path alone.
    std::vector<StreamingRoute> streamingRoutes;
    // Kept in the order added; the first fault matching the exact method and path applies.
    std::deque<QueuedFault> faults;
    // Every token ever issued; validTokens holds those still accepted, and revokeTokens empties
    // it.
    std::vector<std::string> tokens;
    std::vector<std::string> validTokens;
    // Numbers tokens so each is distinct: fake-token-1, fake-token-2 and so on.
    std::uint64_t tokenSerial = 0;
    std::vector<RecordedRequest> recorded;

    // Takes the first live fault for this request, counting it down.
    std::optional<Fault> takeFault(const std::string& method, const std::string& path, bool skipDelays) {
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->method != method || it->path != path) continue;
            // The second lookup after a delay or hold skips those kinds, so the same request is
            // neither delayed twice nor held twice and reaches a status or other fault queued
            // behind them.
            if (skipDelays && (it->fault.kind == Fault::Kind::delay || it->fault.kind == Fault::Kind::hold)) continue;
            Fault fault = it->fault;
            // The fault is copied before erase invalidates it. A count of 2 answers two requests,
            // and the second one erases the fault.
            if (it->fault.count > 0 && --it->fault.count == 0) {
                faults.erase(it);
            }
            return fault;
        }
        return std::nullopt;
    }

    // Waits out a delay; ends early when the server stops.
    void wait(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        // Only stopping returns early; other notify_all calls wake the wait, but the predicate
        // sends it back to wait out the rest.
        stopped.wait_for(lock, delay, [&] { return stopping; });
    }

    // Keeps a request back until the next release or the server stops;
    // true when released.
    bool hold() {
        std::unique_lock lock(mutex);
        // The release count on arrival, so only a releaseHeld after this point frees the request.
        const std::uint64_t release = releases;
        ++held;
        // Wakes waitUntilHeld so it sees the new count.
        stopped.notify_all();
        stopped.wait(lock, [&] { return stopping || releases != release; });
        --held;
        stopped.notify_all();
        // True whenever a release came, even if stopping is set too; false means only stop() ended
        // the wait.
        return releases != release;
    }

    // Counts a handler in flight for as long as it runs.
    class InFlight {
    public:
        // Counts a handler in flight for as long as this object lives, so waitIdle sees when none
        // runs; the destructor notifies so waiters check again.
        explicit InFlight(Impl& impl) : m_impl(impl) {
            std::lock_guard lock(m_impl.mutex);
            ++m_impl.inFlight;
        }
        ~InFlight() {
            std::lock_guard lock(m_impl.mutex);
            --m_impl.inFlight;
            m_impl.stopped.notify_all();
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        Impl& m_impl;
    };

    // Copies a FakeResponse into httplib's reply: headers first, then one of three body forms,
    // which are a chunked producer, a sized producer or a fixed body.
    static void apply(const FakeResponse& response, httplib::Response& res) {
        res.status = response.status;
        for (const auto& [n, v] : response.headers) res.set_header(n.c_str(), v);
        if (response.producer && response.chunked) {
            auto producer = response.producer;
            const std::uint64_t size = response.generatedSize;
            res.set_chunked_content_provider(
                response.contentType, [producer, size](std::size_t offset, httplib::DataSink& sink) {
                    // In chunked form the end is signalled here; the sized form ends at its
                    // declared length instead.
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    // Asks for at most 64 KiB at a time; for size 100000 at offset 65536, it asks
                    // for 34464 bytes.
                    std::string piece = producer(offset, std::min<std::uint64_t>(size - offset, 64 * 1024));
                    // An empty piece before the end returns false, which stops the body short.
                    if (piece.empty()) return false;
                    return sink.write(piece.data(), piece.size());
                });
        } else if (response.producer) {
            auto producer = response.producer;
            res.set_content_provider(
                static_cast<std::size_t>(response.generatedSize), response.contentType.c_str(),
                [producer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::string piece = producer(offset, std::min<std::size_t>(length, 64 * 1024));
                    if (piece.empty()) return false;
                    return sink.write(piece.data(), piece.size());
                });
        } else if (!response.body.empty() || !response.contentType.empty()) {
            res.set_content(response.body, response.contentType.c_str());
        }
    }

    // Counted as in flight from here until httplib lets go of the body,
    // which it does on this thread once the body has ended.
    void answerEndlessly(const Fault& fault, httplib::Response& res) {
        // InFlight ends when the handler returns while this body is still being sent, so the count
        // is raised here and lowered in the releaser below.
        const std::uint64_t dropAfter = fault.dropAfterBytes;
        {
            std::lock_guard lock(mutex);
            ++inFlight;
        }
        res.status = fault.status;
        Impl* impl = this;
        res.set_chunked_content_provider(
            "application/json",
            [impl, dropAfter](std::size_t offset, httplib::DataSink& sink) {
                // Built once for all requests: the first write is "[", and every later write is
                // about 64 KiB of records, so the array never closes.
                static const std::string opening = "[";
                static const std::string records = [] {
                    std::string text;
                    while (text.size() < 64 * 1024) text += R"({"id":"1","name":"endless"},)";
                    return text;
                }();
                {
                    std::lock_guard lock(impl->mutex);
                    // Stopping ends the body at the next piece, so stop() is not kept waiting on a
                    // client that keeps reading.
                    if (impl->stopping) return false;
                }
                // Whole pieces only: with dropAfter 100, "[" goes at offset 0 and a full records
                // piece at offset 1, so more than dropAfter bytes can go out.
                if (offset >= dropAfter) return false;  // httplib closes the connection
                const std::string& piece = offset == 0 ? opening : records;
                if (!sink.write(piece.data(), piece.size())) return false;
                std::lock_guard lock(impl->mutex);
                impl->endlessBytes += piece.size();
                return true;
            },
            [impl](bool) {
                // Releaser: httplib calls it once it lets go of the body, however the body ended.
                std::lock_guard lock(impl->mutex);
                --impl->inFlight;
                impl->stopped.notify_all();
            });
    }

    // Answers the fault and returns true, or returns false for kinds that only change timing or
    // the connection, so that the route answers instead.
    bool answerFault(const Fault& fault, httplib::Response& res) {
        switch (fault.kind) {
            case Fault::Kind::delay:
            case Fault::Kind::hold:
            case Fault::Kind::noReply:
                return false;
            case Fault::Kind::status:
                apply(FakeResponse::json(fault.body, fault.status), res);
                return true;
            case Fault::Kind::rateLimited: {
                auto r = FakeResponse::json(fault.body, 429);
                if (fault.retryAfter) r.headers.emplace_back("Retry-After", *fault.retryAfter);
                apply(r, res);
                return true;
            }
            case Fault::Kind::nonUtf8Body:
                apply(FakeResponse::text(fault.body, fault.status, "text/plain"), res);
                return true;
            case Fault::Kind::endlessBody:
                answerEndlessly(fault, res);
                return true;
            case Fault::Kind::dropConnection: {
                const std::uint64_t sendBytes = fault.dropAfterBytes;
                // Announces sendBytes*2+16 bytes but writes only sendBytes; for example, 10
                // announces 36 and sends ten 'x' bytes before the connection closes mid-body.
                res.status = 200;
                res.set_content_provider(
                    static_cast<std::size_t>(sendBytes * 2 + 16), "application/octet-stream",
                    [sendBytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        if (offset >= sendBytes) return false;  // httplib closes the connection
                        std::string piece(std::min<std::size_t>(length, sendBytes - offset), 'x');
                        return sink.write(piece.data(), piece.size());
                    });
                return true;
            }
        }
        return false;
    }

    FakeResponse tokenResponse(const RecordedRequest& request) {
        // Parsed before locking. operator[] on the local map yields an empty string for a missing
        // field, so a form without grant_type gets the 400.
        auto form = request.formFields();
        std::lock_guard lock(mutex);
        if (form["grant_type"] != "client_credentials") {
            return FakeResponse::json(R"({"error":"unsupported_grant_type"})", 400);
        }
        // Compared with the credentials current at this request, which setClientCredentials can
        // change between requests.
        if (form["client_id"] != options.clientId || form["client_secret"] != options.clientSecret) {
            return FakeResponse::json(R"({"error":"invalid_client"})", 401);
        }
        // Each new token also goes into validTokens, so it is accepted until revokeTokens.
        std::string token = "fake-token-" + std::to_string(++tokenSerial);
        tokens.push_back(token);
        validTokens.push_back(token);
        return FakeResponse::json(R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":)" +
                                  std::to_string(options.expiresIn) + R"(,"scope":"api-role:1"})");
    }

    bool hasValidToken(const RecordedRequest& request) {
        auto auth = request.header("Authorization");
        // The value must begin with exactly "Bearer ", in that case and with one space.
        if (!auth || !auth->starts_with("Bearer ")) return false;
        std::lock_guard lock(mutex);
        // The 7 skips "Bearer "; the rest must equal a token still in validTokens.
        return std::find(validTokens.begin(), validTokens.end(), auth->substr(7)) != validTokens.end();
    }

    static RecordedRequest recordOf(const httplib::Request& req) {
        // Copies the request as the client sent it: httplib's own headers and the marker header
        // are dropped, and a multipart type hidden before routing is put back under its
        // Content-Type name.
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        for (const auto& [n, v] : req.headers) {
            if (isServerAddedHeader(n)) continue;
            if (n == kOriginalContentType) continue;
            if (sameName(n, "Content-Type") && req.has_header(kOriginalContentType)) {
                request.headers.emplace_back(n, req.get_header_value(kOriginalContentType));
                continue;
            }
            request.headers.emplace_back(n, v);
        }
        request.body = req.body;
        // Kept so shutDownConnection can find this request's socket.
        request.remotePort = req.remote_port;
        return request;
    }

    // Holds the reply delay and answers a queued fault; true when answered.
    // `withoutReply` tells that the route is to apply the request and its
    // connection to close unanswered.
    bool delayOrFault(const RecordedRequest& request, const std::string& path, httplib::Response& res,
                      bool& withoutReply) {
        // The reply delay from the options comes first and applies to every request, faulted or
        // not.
        if (replyDelay.count() > 0) wait(replyDelay);
        auto fault = takeFault(request.method, path, false);
        if (fault && fault->kind == Fault::Kind::delay) {
            // After the delay, the queue is searched again past delays and holds, so a delay
            // followed by a status fault for the same path gives a late error.
            wait(fault->delay);
            fault = takeFault(request.method, path, true);
        } else if (fault && fault->kind == Fault::Kind::hold) {
            if (!hold()) {
                // Stopped: the routes may use what a finished test owned.
                apply(FakeResponse::empty(503), res);
                return true;
            }
            fault = takeFault(request.method, path, true);
        }
        // noReply is not answered here: the caller runs the route, then shuts the connection.
        withoutReply = fault && fault->kind == Fault::Kind::noReply;
        return fault && answerFault(*fault, res);
    }

    // A POST with a body: a streaming route reads it itself, any other is
    // read whole and handled as usual.
    void handleWithReader(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        // Path from the raw target, undecoded and without the query.
        const std::string path = req.target.substr(0, req.target.find('?'));
        std::optional<StreamingRoute> streaming;
        std::vector<std::string> captures;
        {
            std::lock_guard lock(mutex);
            for (auto it = streamingRoutes.rbegin(); it != streamingRoutes.rend(); ++it) {
                std::smatch match;
                if (std::regex_match(path, match, it->pattern)) {
                    for (std::size_t i = 1; i < match.size(); ++i) captures.push_back(match[i].str());
                    // Copied so the handler runs outside the lock.
                    streaming = *it;
                    break;
                }
            }
        }
        if (!streaming) {
            // Without a streaming route, the body is appended into the request before handle,
            // which then sees req.body as usual; httplib passes the request as const.
            auto& mutableRequest = const_cast<httplib::Request&>(req);
            reader([&](const char* data, std::size_t length) {
                mutableRequest.body.append(data, length);
                return true;
            });
            handle(req, res);
            return;
        }
        // Recorded before the body is read, so for streaming routes the recorded body and the
        // handler's request.body are empty.
        RecordedRequest request = recordOf(req);
        request.captures = std::move(captures);
        {
            std::lock_guard lock(mutex);
            recorded.push_back(request);
        }
        // An answer given without the body still takes it off the connection,
        // as a server does before it reads the next request there.
        auto drain = [&reader] { reader([](const char*, std::size_t) { return true; }); };
        bool withoutReply = false;
        if (delayOrFault(request, path, res, withoutReply)) {
            drain();
            return;
        }
        // As in answer, the token check comes after faults, so a fault answers even a request
        // without a token.
        if (streaming->requiresToken && !hasValidToken(request)) {
            drain();
            apply(FakeResponse::json(R"({"httpStatus":401,"errors":[{"code":"INVALID_TOKEN"}]})", 401), res);
            return;
        }
        bool bodyRead = false;
        // Marks the body as taken so it is not drained again; the read stops early when onPiece
        // returns false.
        BodyReader readBody = [&reader, &bodyRead](const std::function<bool(std::string_view)>& onPiece) {
            bodyRead = true;
            return reader([&](const char* data, std::size_t length) { return onPiece(std::string_view(data, length)); });
        };
        apply(streaming->handler(request, readBody), res);
        if (!bodyRead) drain();
        // Runs after the answer is set but before httplib writes it, so the answer never leaves.
        if (withoutReply) shutDownConnection(port, request.remotePort);
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request = recordOf(req);
        const std::string path = request.path();

        std::optional<Route> route;
        {
            std::lock_guard lock(mutex);
            // The newest route whose method matches exactly and whose pattern matches the whole
            // path wins; its regex groups become captures in order.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                std::smatch match;
                if (it->method == request.method && std::regex_match(path, match, it->pattern)) {
                    for (std::size_t i = 1; i < match.size(); ++i) request.captures.push_back(match[i].str());
                    route = *it;
                    break;
                }
            }
            // Recorded under the same lock as the lookup and before any delay, so requests() shows
            // a held request at once.
            recorded.push_back(request);
        }
        bool withoutReply = false;
        if (delayOrFault(request, path, res, withoutReply)) {
            return;
        }
        answer(request, route, res);
        if (withoutReply) shutDownConnection(port, request.remotePort);
    }

    void answer(const RecordedRequest& request, const std::optional<Route>& route, httplib::Response& res) {
        const std::string path = request.path();
        // The built-in token endpoint comes before routes, so a POST route registered at
        // kTokenPath is never reached; faults still apply to it.
        if (request.method == "POST" && path == kTokenPath) {
            apply(tokenResponse(request), res);
            return;
        }
        if (!route) {
            apply(FakeResponse::json(R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND"}]})", 404), res);
            return;
        }
        if (route->requiresToken && !hasValidToken(request)) {
            apply(FakeResponse::json(R"({"httpStatus":401,"errors":[{"code":"INVALID_TOKEN"}]})", 401), res);
            return;
        }
        apply(route->handler(request), res);
    }
};

// Backslash-escapes regex metacharacters and '/' so route() matches the path literally; "/a/x.y"
// becomes "\/a\/x\.y".
std::string FakeJamfServer::escapeRegex(std::string_view text) {
    static const std::string special = R"(\^$.|?*+()[]{}/)";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

FakeJamfServer::FakeJamfServer() : FakeJamfServer(Options()) {}

FakeJamfServer::FakeJamfServer(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
    m_impl->replyDelay = m_impl->options.replyDelay;
    auto& server = m_impl->server;
    // Idle kept-alive connections close after 2 seconds.
    server.set_keep_alive_timeout(2);
    // Headers and body go out in separate writes; without this, Nagle's
    // algorithm holds the body back until the client's delayed ACK, 40 ms
    // per request on a kept-alive connection.
    server.set_tcp_nodelay(true);
    // httplib closes a connection after 1000 requests on it.
    server.set_keep_alive_max_count(1000);
    // httplib serves each connection on one pool thread until it closes, and
    // its default pool is as small as 8: the kept-alive connections of one
    // client would then hold every thread and leave another client's new
    // connections waiting for the keep-alive time-out.
    const std::size_t threads = std::max<std::size_t>(m_impl->options.threads, 8);
    // At least 8 threads: an option of 32 gives 32, and 4 gives 8.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // httplib parses multipart bodies into parts and drops the raw bytes;
    // hide the type until the body is read so the record stays byte-exact.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // Routes answer Range requests themselves (or not, as a fault);
        // httplib would otherwise cut the body of any status to the range.
        const_cast<httplib::Request&>(req).ranges.clear();
        // Only Content-Type values starting with "multipart/" are hidden; other types pass
        // unchanged.
        auto type = req.get_header_value("Content-Type");
        if (type.rfind("multipart/", 0) == 0) {
            auto& mutableRequest = const_cast<httplib::Request&>(req);
            mutableRequest.set_header(kOriginalContentType, type);
            mutableRequest.headers.erase("Content-Type");
            mutableRequest.set_header("Content-Type", "application/octet-stream");
        }
        // Unhandled lets normal routing go on with the edited request.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    Impl* impl = m_impl.get();
    // Runs on the socket at bind time; it keeps httplib's default options and captures the
    // descriptor for the backlog change below.
    server.set_socket_options([impl](socket_t sock) {
        httplib::default_socket_options(sock);
        impl->listeningSocket = sock;
    });
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
        const Impl::InFlight running(*impl);
        impl->handle(req, res);
    };
    server.Get(".*", handler);
    // The content-reader form hands the body over unread, so handleWithReader can pick a streaming
    // route before anything consumes it.
    server.Post(".*", [impl](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
        const Impl::InFlight running(*impl);
        impl->handleWithReader(req, res, reader);
    });
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    // Port 0 asks for any free port; a fixed port that cannot be bound gives -1, which leads to
    // the throw below.
    int port = m_impl->options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                         : (server.bind_to_port("127.0.0.1", m_impl->options.port)
                                                ? m_impl->options.port
                                                : -1);
    if (port <= 0) {
        throw std::runtime_error("fake Jamf Pro server: cannot bind to 127.0.0.1");
    }
    m_impl->port = static_cast<std::uint16_t>(port);
    // httplib listens with a backlog of 5: a client opening more connections
    // at once than that sees SYNs dropped and waits a second for each retry.
    if (m_impl->listeningSocket >= 0) ::listen(m_impl->listeningSocket, SOMAXCONN);
    // Runs the accept loop on its own thread until stop().
    m_impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() is a no-op until the server runs, so wait for that; a stop
    // right after construction would otherwise never end the listener.
    while (!m_impl->server.is_running()) {
        std::this_thread::yield();
    }
}

FakeJamfServer::~FakeJamfServer() {
    // Joins the listener thread before Impl is destroyed.
    stop();
}

std::size_t FakeJamfServer::heldCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->held;
}

// Woken by hold() on each arrival and departure; returns false on time-out.
bool FakeJamfServer::waitUntilHeld(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->stopped.wait_for(lock, timeout, [&] { return m_impl->held >= count; });
}

// Zero means no handler runs and no endless body is sending. A producer body from a route is no
// longer counted once its handler has returned.
bool FakeJamfServer::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->stopped.wait_for(lock, timeout, [&] { return m_impl->inFlight == 0; });
}

std::uint64_t FakeJamfServer::endlessBodyBytes() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->endlessBytes;
}

// Frees every request held right now; later arrivals wait for the next call.
void FakeJamfServer::releaseHeld() {
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->releases;
    m_impl->stopped.notify_all();
}

void FakeJamfServer::stop() {
    {
        std::lock_guard lock(m_impl->mutex);
        // Set before httplib stops, so held requests, delays and endless bodies end and let their
        // threads finish.
        m_impl->stopping = true;
    }
    m_impl->stopped.notify_all();
    m_impl->server.stop();
    // A second call, as from the destructor, finds the thread already joined and skips the join.
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
}

std::uint16_t FakeJamfServer::port() const {
    return m_impl->port;
}

std::string FakeJamfServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

std::string FakeJamfServer::clientId() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->options.clientId;
}

std::string FakeJamfServer::clientSecret() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->options.clientSecret;
}

// Affects later token requests only; tokens already issued stay valid.
void FakeJamfServer::setClientCredentials(std::string clientId, std::string clientSecret) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->options.clientId = std::move(clientId);
    m_impl->options.clientSecret = std::move(clientSecret);
}

void FakeJamfServer::setTokenLifetime(std::int64_t seconds) {
    std::lock_guard lock(m_impl->mutex);
    // Changes only the expires_in that new token replies report; no code here ever expires a
    // token.
    m_impl->options.expiresIn = seconds;
}

void FakeJamfServer::revokeTokens() {
    std::lock_guard lock(m_impl->mutex);
    // Issued tokens stay listed in issuedTokens; only their acceptance ends.
    m_impl->validTokens.clear();
}

std::vector<std::string> FakeJamfServer::issuedTokens() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->tokens;
}

void FakeJamfServer::route(std::string method, std::string path, Handler handler, bool requiresToken) {
    // The path is matched literally; routeMatching takes a regex whose groups become captures.
    routeMatching(std::move(method), escapeRegex(path), std::move(handler), requiresToken);
}

void FakeJamfServer::route(std::string method, std::string path, FakeResponse response, bool requiresToken) {
    // The same copy of response is returned for every matching request.
    route(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; },
          requiresToken);
}

void FakeJamfServer::routeMatching(std::string method, std::string pattern, Handler handler, bool requiresToken) {
    std::lock_guard lock(m_impl->mutex);
    // std::regex throws std::regex_error on a bad pattern, here on the caller's thread.
    m_impl->routes.push_back({std::move(method), std::regex(pattern), std::move(handler), requiresToken});
}

void FakeJamfServer::routeStreamingPost(std::string pattern, StreamingHandler handler, bool requiresToken) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->streamingRoutes.push_back({std::regex(pattern), std::move(handler), requiresToken});
}

void FakeJamfServer::addFault(std::string method, std::string path, Fault fault) {
    std::lock_guard lock(m_impl->mutex);
    // The method and path must equal the request's method and undecoded path exactly, without the
    // query.
    m_impl->faults.push_back({std::move(method), std::move(path), std::move(fault)});
}

std::vector<RecordedRequest> FakeJamfServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded;
}

std::vector<RecordedRequest> FakeJamfServer::requests(std::string_view method, std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& r : m_impl->recorded) {
        // The path compares with the undecoded path, without the query.
        if (r.method == method && r.path() == path) matching.push_back(r);
    }
    return matching;
}

std::vector<RecordedRequest> FakeJamfServer::apiRequests() const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<RecordedRequest> found;
    for (const auto& r : m_impl->recorded) {
        // Every recorded request except those to the token path, whatever their method.
        if (r.path() != kTokenPath) found.push_back(r);
    }
    return found;
}

std::size_t FakeJamfServer::tokenRequestCount() const {
    return requests("POST", kTokenPath).size();
}

void FakeJamfServer::clearRequests() {
    std::lock_guard lock(m_impl->mutex);
    // Tokens, routes and faults stay; only the record is cleared.
    m_impl->recorded.clear();
}

}  // namespace velto::testing
