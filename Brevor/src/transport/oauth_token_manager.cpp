/*
 * Fetches and caches an OAuth client-credentials access token: the form is posted to kTokenPath,
 * and the returned token is stored with an expiry computed from `expires_in`. validToken reuses
 * the cached token while it outlives kRefreshLeeway and otherwise fetches; renewRejected replaces
 * a token the server refused. With FetchSharing::shared, sharedToken lets one caller fetch while
 * the rest wait on m_fetchEnded and share its outcome, an error included; otherwise each caller
 * fetches on its own. m_mutex guards the cache and the fetch counters, and it is never held across
 * the network request.
 */
#include "brevor/transport/oauth_token_manager.hpp"

#include <limits>

#include <orlim/cancellation.hpp>
#include <orlim/category_logger.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <orlim/http/url_encoding.hpp>
#include <orlim/json.hpp>

#include "brevor/transport/api_error.hpp"
#include "transport/transport_support.hpp"

namespace brevor {

namespace {

const orlim::CategoryLogger& logger() {
    static const orlim::CategoryLogger log("auth");
    return log;
}

struct TokenResponse {
    std::string accessToken;
    std::int64_t expiresIn = 0;
    std::string tokenType;
};

// fetchNewToken catches the orlim::JsonError thrown from here and turns it into
// APIError::decodingFailed.
TokenResponse decodeTokenResponse(const std::string& body) {
    orlim::Json json = orlim::parseJson(body);
    orlim::JsonReader reader(json);
    if (!reader.isObject()) {
        reader.fail("expected an object");
    }
    return TokenResponse{reader.string("access_token"), reader.int64("expires_in"), reader.string("token_type")};
}

// now + seconds, held at the ends of the clock's range instead of wrapping
// round when a server sends an absurd lifetime.
orlim::SysTime saturatingAdd(orlim::SysTime now, std::int64_t seconds) {
    using Rep = orlim::SysTime::rep;
    // Ticks of SysTime's duration in one second; with microsecond ticks it is 1,000,000, so a
    // lifetime of 3600 adds 3,600,000,000 ticks to now.
    constexpr Rep kTicksPerSecond =
        std::chrono::duration_cast<orlim::SysTime::duration>(std::chrono::seconds(1)).count();
    Rep delta = 0;
    Rep ticks = 0;
    // The multiply and the add are each checked, since an `expires_in` near the int64 maximum
    // overflows the multiply before any date is formed.
    if (__builtin_mul_overflow(static_cast<Rep>(seconds), kTicksPerSecond, &delta) ||
        __builtin_add_overflow(now.time_since_epoch().count(), delta, &ticks)) {
        // A huge positive lifetime saturates to max(), which usableLocked keeps treating as valid
        // until the token is rejected. A huge negative one saturates to min(), which is never
        // usable.
        return seconds > 0 ? orlim::SysTime::max() : orlim::SysTime::min();
    }
    return orlim::SysTime(orlim::SysTime::duration(ticks));
}

}  // namespace

// requestTimeLimit becomes each token request's total timeout; `sharing` chooses between
// sharedToken and the per-caller paths.
OAuthTokenManager::OAuthTokenManager(std::string baseURL, std::string clientID,
                                     std::shared_ptr<orlim::HttpSession> session, SecretProvider secretProvider,
                                     const orlim::Clock& clock, std::chrono::milliseconds requestTimeLimit,
                                     FetchSharing sharing)
    : m_baseURL(std::move(baseURL)),
      m_clientID(std::move(clientID)),
      m_session(std::move(session)),
      m_secretProvider(std::move(secretProvider)),
      m_clock(clock),
      m_requestTimeLimit(requestTimeLimit),
      m_sharing(sharing) {}

// Caller holds m_mutex. If `rejected` is "abc" but another caller has already cached "def", the
// cache counts as usable and no fetch is made.
bool OAuthTokenManager::usableLocked(const std::optional<std::string>& rejected) const {
    return m_cachedToken && m_expiresAt && *m_expiresAt > m_clock.now() + kRefreshLeeway &&
           (!rejected || *m_cachedToken != *rejected);
}

// Each pass either returns a usable cached token, becomes the one fetching caller, or waits for
// the current fetch to end. After a wait it loops and checks the cache again.
std::string OAuthTokenManager::sharedToken(const std::stop_token& stop, const std::optional<std::string>& rejected) {
    std::unique_lock lock(m_mutex);
    while (!usableLocked(rejected)) {
        if (!m_fetching) {
            m_fetching = true;
            // The cache is cleared only if it still holds the rejected token, so a newer token
            // stored by another caller survives.
            if (rejected && m_cachedToken == rejected) {
                m_cachedToken.reset();
                m_expiresAt.reset();
            }
            // The lock is released for the request; m_fetching keeps a second fetch from starting
            // meanwhile.
            lock.unlock();
            std::exception_ptr failure;
            std::string token;
            try {
                token = fetchNewToken(stop);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_fetching = false;
            // m_fetchesEnded numbers each finished fetch, and m_failedFetch keeps the number of
            // the last failed one. A waiter can therefore tell whether the very fetch it waited
            // for failed. On success, fetchNewToken has already cached the token.
            ++m_fetchesEnded;
            if (failure) {
                m_failedFetch = m_fetchesEnded;
                m_failure = failure;
            }
            m_fetchEnded.notify_all();
            if (failure) std::rethrow_exception(failure);
            return token;
        }
        // Another caller is fetching: its outcome is ours too, an error included,
        // so a failing secret is not asked for once per waiting request.
        const std::uint64_t awaited = m_fetchesEnded + 1;
        // The predicate is false until the fetch running now ends. The wait returns false only
        // when `stop` is requested first.
        if (!m_fetchEnded.wait(lock, stop, [&] { return m_fetchesEnded >= awaited; })) throw orlim::Cancelled();
        // If that fetch succeeded but its token is still not usable (for example, a lifetime
        // shorter than the leeway), the loop runs again and this caller may fetch itself.
        if (m_failedFetch == awaited) std::rethrow_exception(m_failure);
    }
    return *m_cachedToken;
}

std::string OAuthTokenManager::renewRejected(const std::string& rejectedToken, std::stop_token stop) {
    // The shared path passes the refused token, so a refresh another caller has already made is
    // reused. The other path always drops the cache and fetches.
    if (m_sharing == FetchSharing::shared) return sharedToken(stop, rejectedToken);
    return invalidateAndRefresh(stop);
}

std::string OAuthTokenManager::validToken(std::stop_token stop) {
    if (m_sharing == FetchSharing::shared) return sharedToken(stop, std::nullopt);
    {
        // Without sharing, the check and the fetch are separate steps, so concurrent callers can
        // each fetch.
        std::lock_guard lock(m_mutex);
        if (m_cachedToken && m_expiresAt && *m_expiresAt > m_clock.now() + kRefreshLeeway) {
            return *m_cachedToken;
        }
    }
    logger().debug("token missing or near expiry, fetching a new one");
    return fetchNewToken(stop);
}

std::string OAuthTokenManager::invalidateAndRefresh(std::stop_token stop) {
    {
        // The cache is cleared before fetching; if the fetch throws, it stays empty and the next
        // validToken fetches again.
        std::lock_guard lock(m_mutex);
        m_cachedToken.reset();
        m_expiresAt.reset();
    }
    return fetchNewToken(stop);
}

std::string OAuthTokenManager::fetchNewToken(const std::stop_token& stop) {
    const auto start = std::chrono::steady_clock::now();
    // The secret is asked for again on each fetch rather than kept.
    const std::string secret = m_secretProvider();

    auto url = orlim::appendingPath(m_baseURL, kTokenPath);
    // appendingPath yields no URL when the base URL cannot take the path.
    if (!url) {
        throw APIError::invalidBaseURL();
    }
    orlim::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.idleTimeout = std::chrono::seconds(60);
    request.totalTimeout = m_requestTimeLimit;
    // The form holds the client secret; a redirect ends the request as an
    // authentication failure instead of carrying the form to another host.
    request.followRedirects = false;
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    // Strict encoding: a "+" or "&" in the secret reaches the server as itself.
    request.body = orlim::HttpBody::bytes(orlim::encodeQuery({
        {"grant_type", "client_credentials"},
        {"client_id", m_clientID},
        {"client_secret", secret},
    }));

    orlim::HttpResponse response;
    try {
        // Transport errors are logged with the elapsed time and rethrown as APIError::transport.
        // receiveReply's own decodingFailed passes through unchanged.
        response = detail::receiveReply(*m_session, request, stop, std::string("POST ") + kTokenPath, logger());
    } catch (const orlim::HttpTransportError& error) {
        logger().error("token request transport error after " + detail::secondsSince(start) + "s: " + error.what());
        throw APIError::transport(error.what());
    }

    if (!detail::isSuccess(response.status)) {
        // replyText bounds and cleans the body before it goes into the log and the error.
        auto text = detail::replyText(response.body);
        logger().error("token request failed " + std::to_string(response.status) + ": " + text);
        throw APIError::authenticationFailed(response.status, std::move(text));
    }

    TokenResponse token;
    try {
        token = decodeTokenResponse(response.body);
    } catch (const orlim::JsonError& error) {
        throw APIError::decodingFailed(error.what());
    }

    logger().debug("new token fetched in " + detail::secondsSince(start) + "s, expires in " +
                   std::to_string(token.expiresIn) + "s");
    // Expiry is counted from when the reply arrived, using the injected clock that usableLocked
    // compares against.
    const auto expiresAt = saturatingAdd(m_clock.now(), token.expiresIn);
    {
        std::lock_guard lock(m_mutex);
        m_cachedToken = token.accessToken;
        m_expiresAt = expiresAt;
    }
    return token.accessToken;
}

}  // namespace brevor
