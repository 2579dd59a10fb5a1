/*
 * Lists and downloads YAML playbooks from a repository on a hosting API. Every request goes
 * through send, which takes redirects one hop at a time and checks each against allowed origins,
 * caps the body size, and turns bad statuses into CommunityPlaybookError. listPlaybooks builds a
 * contents URL from the encoded owner, repo and branch, then keeps only YAML files whose download
 * URL lies on a configured download origin. fetchYAML checks an Entry's URL again, downloads it
 * under a smaller cap and requires valid UTF-8. The shared HttpSession is required at
 * construction.
 */
#include "brevor/playbooks/community_playbook_repository.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include <orlim/http/http_transport_error.hpp>
#include <orlim/http/url_encoding.hpp>
#include <orlim/json.hpp>
#include <orlim/text.hpp>

#include "playbooks/hash_combine.hpp"

namespace brevor {

namespace {

// Hops a listing or download may take; each one is vetted before it is taken.
constexpr int kMaxRedirects = 5;
// Used as each request's idleTimeout.
constexpr std::chrono::seconds kTimeout{60};

// Every failure in this file surfaces as a CommunityPlaybookError carrying a message meant for the
// user.
[[noreturn]] void fail(std::string message) {
    throw CommunityPlaybookError(std::move(message));
}

// What a request may return, and what to say when it goes beyond that.
struct Bounds {
    // Held by reference, so the origin list must outlive the send call that uses these bounds.
    const std::vector<orlim::UrlOrigin>& origins;
    // Checked twice: against a declared Content-Length before reading, and against the running
    // total of streamed chunks.
    std::size_t maxBytes;
    std::string tooLarge;
    std::string redirectRefused;
};

// A URL whose origin can't be parsed is never allowed. Otherwise its origin must equal one of the
// list's entries.
bool isAllowed(const std::string& url, const std::vector<orlim::UrlOrigin>& origins) {
    const auto origin = orlim::urlOrigin(url);
    return origin && std::find(origins.begin(), origins.end(), *origin) != origins.end();
}

// URLs that don't parse are dropped. If none parse, the list is empty and isAllowed refuses every
// address.
std::vector<orlim::UrlOrigin> originsOf(const std::vector<std::string>& urls) {
    std::vector<orlim::UrlOrigin> origins;
    for (const auto& url : urls) {
        if (auto origin = orlim::urlOrigin(url)) origins.push_back(std::move(*origin));
    }
    return origins;
}

// The request step both operations share: the whole body of a 2xx answer,
// or the failure its status stands for. Redirects are taken one at a time,
// so a hop outside the allowed origins is refused before it is requested;
// bodies of failed answers are not read.
std::string send(orlim::HttpSession& session, orlim::HttpRequest request, const Bounds& bounds,
                 std::stop_token stop) {
    // Turning off automatic redirects lets send see each 3xx answer and check its target before
    // requesting it.
    request.followRedirects = false;
    request.idleTimeout = kTimeout;
    // hop counts redirects already taken. A redirect arriving at hop 5 fails, so at most five
    // redirects and six requests happen.
    for (int hop = 0;; ++hop) {
        std::optional<orlim::HttpResponseHead> head;
        std::string body;
        bool tooLarge = false;
        const orlim::HttpStreamHandler handler{
            [&](const orlim::HttpResponseHead& h) {
                head = h;
                if (h.status < 200 || h.status > 299) return false;
                if (h.contentLength && *h.contentLength > static_cast<std::int64_t>(bounds.maxBytes)) {
                    tooLarge = true;
                    return false;
                }
                if (h.contentLength) body.reserve(static_cast<std::size_t>(*h.contentLength));
                return true;
            },
            [&](std::string_view chunk) {
                // This check covers answers without a Content-Length and bodies that run past the
                // declared length.
                if (body.size() + chunk.size() > bounds.maxBytes) {
                    tooLarge = true;
                    return false;
                }
                body.append(chunk);
                return true;
            },
        };
        try {
            session.stream(request, handler, stop);
        } catch (const orlim::HttpTransportError& error) {
            fail(std::string("Network error: ") + error.what());
        }
        // A missing head or status 0 counts as no answer at all.
        if (!head || head->status == 0) fail("No HTTP response.");
        // Set by either handler when it refused more data for size.
        if (tooLarge) fail(bounds.tooLarge);
        const int status = head->status;
        if (status >= 200 && status <= 299) return body;
        // A 3xx answer without a redirect URL falls through to the generic failure below.
        if (status >= 300 && status <= 399 && head->redirectUrl) {
            // The origin check runs before the hop limit, so a redirect to a refused host reports
            // the refusal even at the limit.
            if (!isAllowed(*head->redirectUrl, bounds.origins)) fail(bounds.redirectRefused);
            if (hop == kMaxRedirects) fail("Network error: Too many redirects.");
            request.url = *head->redirectUrl;
            continue;
        }
        // A 403 counts as rate limiting only when the remaining-requests header is exactly "0".
        if (status == 403 && head->headers.value("X-RateLimit-Remaining") == "0") {
            fail("GitHub rate-limited this request. Try again later.");
        }
        if (status == 404) fail("Repository or file not found (404).");
        fail("Request failed (" + std::to_string(status) + ").");
    }
}

// Case-insensitive, so "Setup.YML" counts as a playbook.
bool hasPlaybookName(const std::string& name) {
    const std::string lower = orlim::lowercased(name);
    return lower.ends_with(".yaml") || lower.ends_with(".yml");
}

}  // namespace

CommunityPlaybookRepository::CommunityPlaybookRepository(std::string owner, std::string repo, std::string branch,
                                                         std::shared_ptr<orlim::HttpSession> urlSession)
    : CommunityPlaybookRepository(std::move(owner), std::move(repo), std::move(branch), std::move(urlSession),
                                  Hosts()) {}

CommunityPlaybookRepository::CommunityPlaybookRepository(std::string owner, std::string repo, std::string branch,
                                                         std::shared_ptr<orlim::HttpSession> urlSession,
                                                         Hosts hosts)
    : m_owner(std::move(owner)),
      m_repo(std::move(repo)),
      m_branch(std::move(branch)),
      m_urlSession(std::move(urlSession)),
      m_hosts(std::move(hosts)) {
    // Rejecting a null session here keeps the later *m_urlSession dereferences valid.
    if (!m_urlSession) throw std::invalid_argument("A community playbook repository needs a URL session");
}

std::vector<CommunityPlaybookRepository::Entry> CommunityPlaybookRepository::listPlaybooks(
    std::stop_token stop) const {
    // Each value is one encoded path segment or the query value, so none can
    // reach another endpoint of the API.
    std::optional<std::string> url;
    // An empty branch leaves url unset, which reports the reference as invalid.
    if (!m_branch.empty()) {
        try {
            const std::string path = "repos/" + orlim::encodePathSegment(m_owner) + "/" +
                                     orlim::encodePathSegment(m_repo) + "/contents/";
            url = orlim::appendingPath(m_hosts.apiRoot, path, orlim::encodeQuery({{"ref", m_branch}}));
        } catch (const std::invalid_argument&) {
            url.reset();
        }
    }
    // The listing may only be served from the API URL's own origin, so any redirect to another
    // origin is refused.
    const auto apiOrigin = url ? orlim::urlOrigin(*url) : std::nullopt;
    if (!apiOrigin) fail("Invalid repository reference.");

    orlim::HttpRequest request;
    request.url = *url;
    request.headers.add("Accept", "application/vnd.github+json");
    const std::vector<orlim::UrlOrigin> apiOrigins{*apiOrigin};
    const std::string body =
        send(*m_urlSession, std::move(request),
             {apiOrigins, kMaxListingBytes, "The playbook list is larger than 5 MiB.",
              "Refused to read the playbook list: it was redirected to another host."},
             stop);

    const auto downloadOrigins = originsOf(m_hosts.downloadOrigins);
    std::vector<Entry> entries;
    try {
        const orlim::Json document = orlim::parseJson(body);
        // Any JsonError while parsing or reading entries becomes a single "Couldn't read the
        // playbook list" failure.
        for (const auto& item : orlim::JsonReader(document).elements()) {
            std::string name = item.string("name");
            std::string path = item.string("path");
            const std::string type = item.string("type");
            std::optional<std::string> downloadURL = item.optionalString("download_url");
            // Skips non-files, names without a YAML extension, entries with no download URL and
            // download URLs outside the configured origins.
            if (type != "file" || !hasPlaybookName(name) || !downloadURL ||
                !isAllowed(*downloadURL, downloadOrigins)) {
                continue;
            }
            entries.push_back({std::move(name), std::move(path), std::move(*downloadURL)});
        }
    } catch (const orlim::JsonError& error) {
        fail(std::string("Couldn't read the playbook list: ") + error.what());
    }
    return entries;
}

std::string CommunityPlaybookRepository::fetchYAML(const Entry& entry, std::stop_token stop) const {
    const auto origins = originsOf(m_hosts.downloadOrigins);
    // An Entry can be built outside listPlaybooks, so its address is checked again before any
    // request.
    if (!isAllowed(entry.downloadURL, origins)) {
        fail("Refused to download " + entry.name + ": its address is outside the repository's raw-content host.");
    }
    orlim::HttpRequest request;
    request.url = entry.downloadURL;
    std::string text = send(*m_urlSession, std::move(request),
                            {origins, kMaxFileBytes, entry.name + " is larger than 1 MiB.",
                             "Refused to download " + entry.name +
                                 ": it was redirected outside the repository's raw-content host."},
                            stop);
    if (!orlim::isValidUtf8(text)) fail(entry.name + " isn't valid UTF-8 text.");
    return text;
}

}  // namespace brevor

// Hashes name, path and downloadURL in that order, matching the fields Entry is built from.
std::size_t std::hash<brevor::CommunityPlaybookRepository::Entry>::operator()(
    const brevor::CommunityPlaybookRepository::Entry& value) const noexcept {
    return brevor::playbook_hash::of(value.name, value.path, value.downloadURL);
}
