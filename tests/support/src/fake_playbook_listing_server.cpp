#include "testsupport/fake_playbook_listing_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace velto::testing {

namespace {

// The raw segments of a path, without its leading "/".
std::vector<std::string> rawSegments(const std::string& path) {
    // For "/repos/o/r/contents/" the loop yields "repos", "o", "r", "contents" and a final ""
    // (when start reaches path.size() it still pushes one empty piece). So a trailing slash shows
    // up as an empty last segment, "/" gives one empty segment and "" gives none.
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

}  // namespace

// Holds all server state behind the pimpl. The mutex covers listings, files and recorded. server,
// thread and port are set once by the constructor.
struct FakePlaybookListingServer::Impl {
    using ListingKey = std::tuple<std::string, std::string, std::string>;

    httplib::Server server;
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::map<ListingKey, FakeResponse> listings;
    std::map<std::string, FakeResponse> files;
    std::vector<RecordedRequest> recorded;

    // Copies a canned reply into the library response: status, then headers, then either a
    // streamed body or a fixed one. With no producer, an empty body and an empty content type,
    // only the status and headers are sent.
    static void apply(const FakeResponse& reply, httplib::Response& res) {
        res.status = reply.status;
        for (const auto& [n, v] : reply.headers) res.set_header(n.c_str(), v);
        if (reply.producer) {
            // The producer and size are copied into the lambda because the library calls it after
            // apply returns, when reply may be gone.
            auto producer = reply.producer;
            const std::uint64_t size = reply.generatedSize;
            res.set_chunked_content_provider(reply.contentType, [producer, size](std::size_t offset,
                                                                                 httplib::DataSink& sink) {
                // offset is how much has been written so far; at or past generatedSize the stream
                // ends.
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                // Asks for at most 64 KiB at a time. For generatedSize 100000 the requests are
                // 65536 bytes at offset 0, then 34464 at 65536, then done at 100000. An empty
                // piece or a failed write returns false and aborts the response.
                const std::string piece = producer(offset, std::min<std::uint64_t>(64 * 1024, size - offset));
                return !piece.empty() && sink.write(piece.data(), piece.size());
            });
        } else if (!reply.body.empty() || !reply.contentType.empty()) {
            res.set_content(reply.body, reply.contentType.c_str());
        }
    }

    // The reply for a listing request, when the path is one.
    std::optional<FakeResponse> listingReply(const RecordedRequest& request) const {
        // Only the shape repos/{owner}/{repo}/contents/ with the trailing slash counts, which
        // gives exactly five segments with an empty last one. Any other path falls through to the
        // caller's 404.
        const auto segments = rawSegments(request.path());
        if (segments.size() != 5 || segments[0] != "repos" || segments[3] != "contents" || !segments[4].empty()) {
            return std::nullopt;
        }
        // Owner and repo pass through percentDecode before lookup, while ref comes from the query.
        // A request with no ref matches only a listing stored with an empty ref.
        const ListingKey key{percentDecode(segments[1], false), percentDecode(segments[2], false),
                             request.queryValue("ref").value_or("")};
        auto it = listings.find(key);
        // A path that matches the listing shape but has no stored entry still gets a JSON 404
        // here, and this is distinct from std::nullopt.
        if (it == listings.end()) return FakeResponse::json(R"({"message":"Not Found"})", 404);
        return it->second;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        for (const auto& [n, v] : req.headers) {
            // These four names describe the socket ends and not what the client sent, so they are
            // left out of the recorded headers. The remote port is kept separately below.
            if (n == "REMOTE_ADDR" || n == "REMOTE_PORT" || n == "LOCAL_ADDR" || n == "LOCAL_PORT") continue;
            request.headers.emplace_back(n, v);
        }
        request.remotePort = req.remote_port;
        // The lock covers both recording and building the reply, so a request is in the log before
        // its reply is chosen. A streamed body is produced later, outside the lock.
        std::lock_guard lock(mutex);
        recorded.push_back(request);
        // An exact path registered with serve wins over the listing route, even when the path has
        // the listing shape.
        if (auto file = files.find(request.path()); file != files.end()) {
            apply(file->second, res);
        } else if (auto listing = listingReply(request)) {
            apply(*listing, res);
        } else {
            apply(FakeResponse::json(R"({"message":"Not Found"})", 404), res);
        }
    }
};

FakePlaybookListingServer::FakePlaybookListingServer() : m_impl(std::make_unique<Impl>()) {
    auto& server = m_impl->server;
    server.set_tcp_nodelay(true);
    Impl* impl = m_impl.get();
    // Handlers are registered before binding. Every GET path reaches handle; the raw this pointer
    // stays valid because m_impl outlives the thread, which the destructor joins.
    server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
    // Passing no port lets the system pick a free one, so parallel tests do not collide.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("fake playbook listing server: cannot bind to 127.0.0.1");
    }
    m_impl->port = static_cast<std::uint16_t>(port);
    // listen_after_bind blocks in the new thread until stop() is called.
    m_impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() is a no-op until the server runs.
    while (!m_impl->server.is_running()) {
        std::this_thread::yield();
    }
}

FakePlaybookListingServer::~FakePlaybookListingServer() {
    // stop() must come before join, since listen_after_bind only returns once the server is
    // stopped.
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::uint16_t FakePlaybookListingServer::port() const {
    return m_impl->port;
}

std::string FakePlaybookListingServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

void FakePlaybookListingServer::setListing(std::string owner, std::string repo, std::string ref, FakeResponse reply) {
    std::lock_guard lock(m_impl->mutex);
    // A later call for the same owner, repo and ref replaces the earlier reply.
    m_impl->listings.insert_or_assign({std::move(owner), std::move(repo), std::move(ref)}, std::move(reply));
}

void FakePlaybookListingServer::serve(std::string path, FakeResponse reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->files.insert_or_assign(std::move(path), std::move(reply));
}

std::vector<RecordedRequest> FakePlaybookListingServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    // Returns a copy taken under the lock, so the caller can inspect it while requests keep
    // arriving.
    return m_impl->recorded;
}

}  // namespace velto::testing
