/*
 * Sends authenticated HTTP requests to a base URL and turns each outcome into a response body or
 * an APIError. Every request fetches a bearer token, builds its URL from an Endpoint and goes
 * through the shared session with an idle timeout and a total time limit, logging as it goes. A
 * success returns the body. A 429 throws a rate-limit error carrying any Retry-After seconds. A
 * first 401 renews the rejected token and repeats the request once. Any other status throws a
 * request failure with the reply text. Uploads stream a multipart body from a temporary file while
 * it is still being written.
 */
#include "brevor/transport/api_client.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include <orlim/category_logger.hpp>
#include <orlim/http/http_transport_error.hpp>
#include <orlim/uuid.hpp>

#include "orlim/fs/private_folder.hpp"
#include "transport/multipart_body_file.hpp"
#include "transport/transport_support.hpp"

namespace brevor {

namespace {

const orlim::CategoryLogger& logger() {
    static const orlim::CategoryLogger log("networking");
    return log;
}

// The idle timeout applies to every request; uploads get a fixed total of 1800 s instead of the
// configurable limit.
constexpr std::chrono::seconds kRequestIdleTimeout{60};
constexpr std::chrono::seconds kUploadTotalTimeout{1800};

// The whole Retry-After value as a number of seconds; an HTTP date, an empty
// value or one with white space gives nothing.
std::optional<double> retryAfterSeconds(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    const char* first = value->data();
    const char* last = first + value->size();
    // from_chars rejects a leading plus, so it is skipped; e.g. "+30" gives 30, "1.5" gives 1.5,
    // and "30s" gives nothing because parsing stops before the s.
    if (*first == '+') ++first;
    double seconds = 0;
    auto [end, error] = std::from_chars(first, last, seconds);
    // Infinity and NaN, which from_chars can parse, are refused here.
    if (error != std::errc() || end != last || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// The text of a transport failure. A write whose request went out may have
// been applied although no reply came: it is never sent again, and the
// caller must not take it for one that never arrived.
std::string transportFailure(const orlim::HttpTransportError& error, std::string_view method, const std::string& what) {
    // GET requests and requests that never left keep the transport's own text; a POST, PUT, PATCH
    // or DELETE that was sent gets the may-have-applied wording.
    if (!error.requestSent() || method == "GET") return error.what();
    return "No reply came to " + what + ", which Jamf Pro may have applied: " + error.what();
}

// Used only in the rate-limit log, so a missing Retry-After, passed in as -1, prints as -1.0.
std::string oneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

}  // namespace

APIClient::APIClient(std::string baseURL, std::shared_ptr<OAuthTokenManager> tokenManager,
                     std::shared_ptr<orlim::HttpSession> session, std::filesystem::path uploadTemporaryDirectory,
                     std::chrono::milliseconds requestTimeLimit, UploadDirectory uploadDirectory)
    : m_baseURL(std::move(baseURL)),
      m_tokenManager(std::move(tokenManager)),
      m_session(std::move(session)),
      m_uploadTemporaryDirectory(std::move(uploadTemporaryDirectory)),
      m_requestTimeLimit(requestTimeLimit),
      m_uploadDirectoryMode(uploadDirectory) {}

// Takes XDG_CACHE_HOME, then HOME/.cache, then the password entry's home/.cache, accepting each
// only when it is absolute. With none of them, it returns an empty path, which uploadRaw refuses
// when it must make the folder private.
std::filesystem::path APIClient::defaultUploadDirectory() {
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        cache = std::filesystem::path(home) / ".cache";
    } else if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                               entry->pw_dir[0] == '/') {
        cache = std::filesystem::path(entry->pw_dir) / ".cache";
    } else {
        return {};
    }
    return cache / "Velto" / "uploads";
}

std::string APIClient::sendData(const Endpoint& endpoint, std::stop_token stop) const {
    return sendRaw(endpoint, false, stop);
}

// The same request as sendData, with the reply body dropped.
void APIClient::send(const Endpoint& endpoint, std::stop_token stop) const {
    sendRaw(endpoint, false, stop);
}

// Tries the endpoint's own path first. Only when that reply is a not-found error does it repeat
// the same method, query and body against fallbackPath. Any other error, and any error from the
// fallback, propagates.
void APIClient::send(const Endpoint& endpoint, const std::string& fallbackPath, std::stop_token stop) const {
    try {
        sendRaw(endpoint, false, stop);
        return;
    } catch (const APIError& error) {
        if (!error.isNotFound()) throw;
    }
    Endpoint fallback = endpoint;
    fallback.path = fallbackPath;
    sendRaw(fallback, false, stop);
}

// Writes compact JSON with slashes escaped; a value the writer cannot encode surfaces as a
// decodingFailed APIError rather than a JSON error.
std::string APIClient::encodeJson(const orlim::Json& value) const {
    try {
        return orlim::writeJson(value, orlim::JsonLayout::CompactEscapedSlashes);
    } catch (const orlim::JsonError& error) {
        throw APIError::decodingFailed(error.what());
    }
}

// Logs which type and path failed and then always throws, so a caller can end a failed decode with
// it.
void APIClient::decodeFailed(const std::string& typeName, const std::string& path, const orlim::JsonError& error) {
    logger().error("✕ decode " + typeName + " from " + path + " failed: " + error.what());
    throw APIError::decodingFailed(error.what());
}

std::string APIClient::sendRaw(const Endpoint& endpoint, bool isRetry, const std::stop_token& stop) const {
    // The token is fetched for each attempt and kept, so that a 401 renews exactly the one that
    // was rejected.
    const std::string token = m_tokenManager->validToken(stop);
    const std::string url = endpoint.url(m_baseURL);
    const std::string method(Endpoint::rawValue(endpoint.method));

    orlim::HttpRequest request;
    request.method = method;
    request.url = url;
    request.idleTimeout = kRequestIdleTimeout;
    // The whole-request limit comes from the constructor, unlike the fixed idle timeout.
    request.totalTimeout = m_requestTimeLimit;
    request.headers.add("Authorization", "Bearer " + token);
    request.headers.add("Accept", "application/json");
    if (endpoint.contentType) {
        request.headers.add("Content-Type", *endpoint.contentType);
    }
    if (endpoint.body) {
        request.body = orlim::HttpBody::bytes(*endpoint.body);
    }

    const auto start = std::chrono::steady_clock::now();
    // Two lines per request, recorded only when someone asked for debug ones.
    const bool debugging = logger().wants(orlim::LogLevel::debug);
    if (debugging) logger().debug("→ " + method + " " + endpoint.path);
    orlim::HttpResponse response;
    try {
        response = detail::receiveReply(*m_session, request, stop, method + " " + endpoint.path, logger());
    } catch (const orlim::HttpTransportError& error) {
        logger().error("✕ " + method + " " + endpoint.path + " transport error after " + detail::secondsSince(start) +
                       "s: " + error.what());
        // The timing is logged before conversion, and the thrown text depends on whether the
        // request had been sent.
        throw APIError::transport(transportFailure(error, method, method + " " + endpoint.path));
    }
    if (debugging) {
        logger().debug("← " + method + " " + endpoint.path + " " + std::to_string(response.status) + " in " +
                       detail::secondsSince(start) + "s");
    }

    if (detail::isSuccess(response.status)) {
        return std::move(response.body);
    }
    // Rate limits are not retried here; the usable seconds, if any, go to the caller.
    if (response.status == 429) {
        auto retryAfter = retryAfterSeconds(response.headers.value("Retry-After"));
        logger().notice("429 rate limited on " + endpoint.path + ", retry-after: " + oneDecimal(retryAfter.value_or(-1)));
        throw APIError::rateLimited(retryAfter);
    }
    // isRetry limits renewal to one round, so a second 401 falls through to requestFailed instead
    // of recursing again.
    if (response.status == 401 && !isRetry) {
        logger().notice("401 on " + endpoint.path + ", forcing token refresh and retrying once");
        m_tokenManager->renewRejected(token, stop);
        // The retry calls validToken again, picking up the renewed token.
        return sendRaw(endpoint, true, stop);
    }
    // Every other status becomes requestFailed with the status and the reply text, which is also
    // logged.
    auto text = detail::replyText(response.body);
    logger().error("✕ " + method + " " + endpoint.path + " failed " + std::to_string(response.status) + ": " + text);
    throw APIError::requestFailed(response.status, std::move(text));
}

// Unlike sendRaw, an upload has no 401 or 429 handling, so every non-success status throws
// requestFailed. The token is fetched once, and the body is staged in a temporary file under
// m_uploadTemporaryDirectory.
std::string APIClient::uploadRaw(const std::string& path, std::string_view fieldName, const std::filesystem::path& file,
                                 const UploadProgress& onProgress, const std::stop_token& stop) const {
    const std::string token = m_tokenManager->validToken(stop);
    const std::string url = Endpoint(path).url(m_baseURL);
    // A random UUID in the boundary makes it unlikely to occur inside the file's bytes.
    const std::string boundary = "Boundary-" + orlim::Uuid::random().string();
    // In makePrivate mode the folder must be known, and it is made private before the temporary
    // file is created in it.
    if (m_uploadDirectoryMode == UploadDirectory::makePrivate) {
        if (m_uploadTemporaryDirectory.empty()) throw APIError::transport("Could not create temp file for upload");
        orlim::fileio::makePrivateFolder(m_uploadTemporaryDirectory);
    }
    // Construction starts the copier thread. The stream reader below captures body by reference,
    // which holds because the request completes before this function returns.
    detail::MultipartBodyFile body(m_uploadTemporaryDirectory, file, fieldName, boundary);

    orlim::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.idleTimeout = kRequestIdleTimeout;
    request.totalTimeout = kUploadTotalTimeout;
    request.headers.add("Authorization", "Bearer " + token);
    request.headers.add("Accept", "application/json");
    request.headers.add("Content-Type", "multipart/form-data; boundary=" + boundary);
    // Sent while the copy is still being made: the reader waits for it.
    request.body = orlim::HttpBody::stream(body.size(), [&body](char* buffer, std::size_t capacity) {
        return body.read(buffer, capacity);
    });
    if (onProgress) {
        // Reports a fraction and skips calls where the total is unknown (0) or unchanged; e.g. 512
        // of 2048 bytes reports 0.25.
        request.onProgress = [&onProgress, last = std::uint64_t(0)](const orlim::HttpProgress& progress) mutable {
            if (progress.uploadTotal == 0 || progress.uploaded == last) return;
            last = progress.uploaded;
            onProgress(static_cast<double>(progress.uploaded) / static_cast<double>(progress.uploadTotal));
        };
    }

    logger().debug("→ UPLOAD " + path);
    const auto start = std::chrono::steady_clock::now();
    orlim::HttpResponse response;
    try {
        response = detail::receiveReply(*m_session, request, stop, "POST " + path, logger());
    } catch (const orlim::HttpTransportError& error) {
        logger().error("✕ UPLOAD " + path + " transport error after " + detail::secondsSince(start) +
                       "s: " + error.what());
        // The method is always POST, so a sent upload always gets the may-have-applied wording.
        throw APIError::transport(transportFailure(error, request.method, "the upload to " + path));
    }
    logger().debug("← UPLOAD " + path + " " + std::to_string(response.status) + " in " + detail::secondsSince(start) +
                   "s");
    // Timing is logged for every reply, but only non-success statuses are logged as errors.
    if (!detail::isSuccess(response.status)) {
        auto text = detail::replyText(response.body);
        logger().error("✕ UPLOAD " + path + " failed " + std::to_string(response.status) + ": " + text);
        throw APIError::requestFailed(response.status, std::move(text));
    }
    return std::move(response.body);
}

}  // namespace brevor
