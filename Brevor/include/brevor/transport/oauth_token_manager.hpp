// Obtains and caches the OAuth client-credentials access token of one Jamf Pro
// server and client ID. The client secret is asked of the secret provider at
// each fetch and never kept; tokens live in memory only. Thread-safe: the lock
// guards the cached token only and is never held across the network or the
// secret provider. By default concurrent callers each fetch their own token;
// a manager built with FetchSharing::shared lets them share one fetch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/http/http_session.hpp>

namespace brevor {

class OAuthTokenManager {
public:
    // Returns the client secret or throws (for example APIError::notAuthenticated);
    // called from whichever thread fetches a token.
    using SecretProvider = std::function<std::string()>;

    static constexpr const char* kTokenPath = "api/oauth/token";
    // A token is reused only while it expires more than this far ahead.
    static constexpr std::chrono::seconds kRefreshLeeway{60};
    // The longest a token request may take as a whole. The idle limit alone
    // never ends a reply that trickles in a few bytes at a time.
    static constexpr std::chrono::milliseconds kDefaultRequestTimeLimit{std::chrono::minutes(5)};
    // The most of a successful reply, this manager's or a client's, held in
    // memory; a longer one fails with decodingFailed once it passes this.
    static constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{256} << 20;

    // What callers that need a token while another fetch is under way do.
    enum class FetchSharing {
        // Each sends its own token request.
        perCaller,
        // They wait for that fetch (a stop request ends the wait) and take its
        // token, or its error; and a 401 renews a token only once, however
        // many requests it rejected. So a burst of first calls sends one token
        // request and the secret once, not one each.
        shared,
    };

    // Sends nothing and does not call the provider. `clock` must outlive the manager.
    OAuthTokenManager(std::string baseURL, std::string clientID, std::shared_ptr<orlim::HttpSession> session,
                      SecretProvider secretProvider, const orlim::Clock& clock = orlim::SystemClock::instance(),
                      std::chrono::milliseconds requestTimeLimit = kDefaultRequestTimeLimit,
                      FetchSharing sharing = FetchSharing::perCaller);

    const std::string& baseURL() const { return m_baseURL; }
    const std::string& clientID() const { return m_clientID; }

    // The cached token while it expires more than 60 s from now, else a new one.
    // Throws APIError (authenticationFailed, decodingFailed, transport), the
    // provider's own error unchanged, or orlim::Cancelled.
    std::string validToken(std::stop_token stop = {});

    // Forgets the cached token, then fetches and returns a new one; throws as
    // validToken. After a failed fetch the manager holds no token.
    std::string invalidateAndRefresh(std::stop_token stop = {});
    // As invalidateAndRefresh, for a request the server refused with
    // `rejectedToken`: when sharing, a token other than that one, already
    // renewed by another caller, is returned without a new fetch.
    std::string renewRejected(const std::string& rejectedToken, std::stop_token stop = {});

private:
    std::string fetchNewToken(const std::stop_token& stop);
    // The shared fetch: joins the one under way or starts one. Returns a
    // cached token still valid unless it is `rejected`.
    std::string sharedToken(const std::stop_token& stop, const std::optional<std::string>& rejected);
    bool usableLocked(const std::optional<std::string>& rejected) const;

    const std::string m_baseURL;
    const std::string m_clientID;
    const std::shared_ptr<orlim::HttpSession> m_session;
    const SecretProvider m_secretProvider;
    const orlim::Clock& m_clock;
    const std::chrono::milliseconds m_requestTimeLimit;

    const FetchSharing m_sharing;

    std::mutex m_mutex;
    std::optional<std::string> m_cachedToken;
    std::optional<orlim::SysTime> m_expiresAt;
    // The shared fetch: whether one is under way, how many have ended, and
    // the error of the last one that failed (with its number).
    bool m_fetching = false;
    std::uint64_t m_fetchesEnded = 0;
    std::uint64_t m_failedFetch = 0;
    std::exception_ptr m_failure;
    std::condition_variable_any m_fetchEnded;
};

}  // namespace brevor
