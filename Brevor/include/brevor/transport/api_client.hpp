// The client of one Jamf Pro server: sends Endpoint requests with a bearer
// token from its OAuthTokenManager, renews the token once on a first 401,
// maps statuses to APIError, decodes JSON replies and uploads files as
// multipart forms. Holds no state that changes but what services learnt of
// the server's API versions (thread-safe), so any number of threads may use
// one client at once; it sets no concurrency limit of its own.
//
// Every operation throws APIError; a stop requested through `stop` ends a
// transfer with orlim::Cancelled instead of a transport error, so callers can
// tell cancellation apart without inspecting their own state. A write (any
// method but GET, and an upload) is sent at most once; when it went out and
// no reply came, its transport error says that Jamf Pro may have applied it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <orlim/http/http_session.hpp>
#include <orlim/json.hpp>

#include "brevor/transport/api_error.hpp"
#include "brevor/transport/endpoint.hpp"
#include "brevor/transport/json_coding.hpp"
#include "brevor/transport/learnt_api_versions.hpp"
#include "brevor/transport/oauth_token_manager.hpp"

namespace brevor {

class APIClient {
public:
    // Upload progress: the fraction of the body sent, 0 to 1; called on the
    // uploading thread, only while the body size is known.
    using UploadProgress = std::function<void(double fraction)>;

    // The longest one request may take as a whole, reply included; uploads
    // have a limit of their own. A server that trickles its reply a few bytes
    // at a time never trips the idle limit, so without this it would hold the
    // request for ever. Running over it is a transport error.
    static constexpr std::chrono::milliseconds kDefaultRequestTimeLimit =
        OAuthTokenManager::kDefaultRequestTimeLimit;
    // The most of a 2xx reply held in memory. A longer one, announced or
    // arriving, ends its transfer and fails with decodingFailed naming the
    // request and this limit; no retry can help it. Of a failed reply only
    // the start its error quotes is read.
    static constexpr std::uint64_t kMaxReplyBytes = OAuthTokenManager::kMaxReplyBytes;

    // How the folder of the multipart body files is found at each upload:
    // `existing` uses it as it is (a missing one fails the upload);
    // `makePrivate` creates it and its missing parents 0700, and accepts an
    // existing one only when it is a real folder of this user, removing any
    // group or other access.
    enum class UploadDirectory { existing, makePrivate };

    // `uploadTemporaryDirectory` holds the short-lived multipart body files,
    // which are as large as the file uploaded: it belongs on disk, not in a
    // memory-backed temporary folder.
    APIClient(std::string baseURL, std::shared_ptr<OAuthTokenManager> tokenManager,
              std::shared_ptr<orlim::HttpSession> session,
              std::filesystem::path uploadTemporaryDirectory = std::filesystem::temp_directory_path(),
              std::chrono::milliseconds requestTimeLimit = kDefaultRequestTimeLimit,
              UploadDirectory uploadDirectory = UploadDirectory::existing);

    // "<user cache folder>/Velto/uploads": $XDG_CACHE_HOME when it is an
    // absolute path, else ~/.cache. Computed, not created; empty when this
    // user has no home folder.
    static std::filesystem::path defaultUploadDirectory();

    const std::string& baseURL() const { return m_baseURL; }

    // Which API versions serve this server, as services over this client
    // learnt them; shared by copies of the client.
    LearntAPIVersions& learntVersions() const { return *m_learntVersions; }

    // The reply body of a 2xx reply, even when empty.
    std::string sendData(const Endpoint& endpoint, std::stop_token stop = {}) const;

    // Sends and discards the reply body.
    void send(const Endpoint& endpoint, std::stop_token stop = {}) const;

    // Sends and decodes the reply as T; an undecodable reply is decodingFailed.
    template <class T>
    T send(const Endpoint& endpoint, std::stop_token stop = {}) const {
        std::string body = sendRaw(endpoint, false, stop);
        return decode<T>(body, endpoint.path);
    }

    // As send, but when the server answers 404 the same request is sent once
    // more with `fallbackPath`; that second result is final. Any other failure
    // of the first attempt is thrown unchanged.
    void send(const Endpoint& endpoint, const std::string& fallbackPath, std::stop_token stop = {}) const;
    template <class T>
    T send(const Endpoint& endpoint, const std::string& fallbackPath, std::stop_token stop = {}) const {
        try {
            return send<T>(endpoint, stop);
        } catch (const APIError& error) {
            if (!error.isNotFound()) throw;
        }
        Endpoint fallback = endpoint;
        fallback.path = fallbackPath;
        return send<T>(fallback, stop);
    }

    // The JSON bytes of a record (compact, "/" escaped); a value that cannot
    // be written (invalid UTF-8, a non-finite number) is decodingFailed.
    template <class T>
    std::string encode(const T& value) const {
        return encodeJson(value.toJson());
    }
    std::string encodeJson(const orlim::Json& value) const;

    // Uploads a local file as a multipart/form-data POST to `path`, streaming
    // it from a temporary copy that is removed on every path out. No token
    // renewal on 401 and no rateLimited on 429: any non-2xx is requestFailed.
    // A source that cannot be opened or read, or is not a regular file (a FIFO
    // or a device would block or never end), throws
    // std::filesystem::filesystem_error; so does a folder for the copy that
    // `makePrivate` cannot make private.
    template <class T>
    T uploadFile(const std::string& path, std::string_view fieldName, const std::filesystem::path& file,
                 const UploadProgress& onProgress = nullptr, std::stop_token stop = {}) const {
        std::string body = uploadRaw(path, fieldName, file, onProgress, stop);
        return decodeQuietly<T>(body);
    }

private:
    std::string sendRaw(const Endpoint& endpoint, bool isRetry, const std::stop_token& stop) const;
    std::string uploadRaw(const std::string& path, std::string_view fieldName, const std::filesystem::path& file,
                          const UploadProgress& onProgress, const std::stop_token& stop) const;
    [[noreturn]] static void decodeFailed(const std::string& typeName, const std::string& path,
                                          const orlim::JsonError& error);

    template <class T>
    static T decode(const std::string& body, const std::string& path) {
        try {
            orlim::Json json = orlim::parseJson(body);
            return JsonCoding<T>::decode(orlim::JsonReader(json));
        } catch (const orlim::JsonError& error) {
            decodeFailed(JsonCoding<T>::typeName(), path, error);
        }
    }
    template <class T>
    static T decodeQuietly(const std::string& body) {
        try {
            orlim::Json json = orlim::parseJson(body);
            return JsonCoding<T>::decode(orlim::JsonReader(json));
        } catch (const orlim::JsonError& error) {
            throw APIError::decodingFailed(error.what());
        }
    }

    const std::string m_baseURL;
    const std::shared_ptr<OAuthTokenManager> m_tokenManager;
    const std::shared_ptr<orlim::HttpSession> m_session;
    const std::filesystem::path m_uploadTemporaryDirectory;
    const std::chrono::milliseconds m_requestTimeLimit;
    const UploadDirectory m_uploadDirectoryMode;
    const std::shared_ptr<LearntAPIVersions> m_learntVersions = std::make_shared<LearntAPIVersions>();
};

}  // namespace brevor
