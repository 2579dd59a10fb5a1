// Which Jamf Pro API version ("api/v3" or the older "api/v2") serves one
// family of group endpoints, and the sending rules that follow from it. Reads
// try v3 and, on a 404, v2, each request on its own. Writes are never sent
// twice: a POST, PUT or DELETE goes only to the version known to exist, learnt
// from an earlier reply or, when nothing is known, from a GET of the v3
// collection; so a 404 for a missing object is never taken for a missing v3
// and the write repeated on v2. Only replies on the family's collection and
// its objects teach: another path of the family (smart-group membership) may
// live on v2 alone while v3 serves the groups. What was learnt is kept with
// the client, so services made per call share it; one of these is made per
// call; thread-safe.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/transport/api_client.hpp"

namespace brevor {

class GroupAPIVersions {
public:
    enum class Version { unknown, v3, v2 };

    // What the services of one client share: the version learnt, or unknown.
    using Memory = std::shared_ptr<std::atomic<int>>;
    static Memory memoryOf(const APIClient& client, std::string_view collection) {
        static_assert(static_cast<int>(Version::unknown) == 0, "a slot starts at 0");
        return client.learntVersions().slot(collection);
    }

    // `collection` without the version: "computer-groups/smart-groups".
    GroupAPIVersions(std::shared_ptr<const APIClient> client, std::string collection, Memory memory);

    const APIClient& client() const { return *m_client; }
    Version known() const { return static_cast<Version>(m_state->load()); }

    // "api/v3/" or "api/v2/" followed by `suffix`.
    static std::string path(Version version, std::string_view suffix);

    // GET `suffix` on v3, then on v2 only when v3 answered 404; that second
    // outcome is final. A success on the collection or one of its objects
    // teaches which version serves.
    template <class T>
    T read(const std::string& suffix, std::vector<orlim::QueryItem> query, std::stop_token stop) const {
        Endpoint endpoint(path(Version::v3, suffix), Endpoint::Method::get, std::move(query));
        try {
            T value = m_client->send<T>(endpoint, stop);
            if (teaches(suffix)) learn(Version::v3);
            return value;
        } catch (const APIError& error) {
            if (!error.isNotFound()) throw;
        }
        endpoint.path = path(Version::v2, suffix);
        T value = m_client->send<T>(endpoint, stop);
        if (teaches(suffix)) learn(Version::v2);
        return value;
    }

    // Sends the write once, to the version that serves, and decodes its reply.
    template <class T>
    T write(Endpoint::Method method, const std::string& suffix, std::optional<std::string> body,
            std::stop_token stop) const {
        return m_client->send<T>(writeEndpoint(method, suffix, std::move(body), stop), stop);
    }
    // The same, returning the reply's body undecoded.
    std::string writeData(Endpoint::Method method, const std::string& suffix, std::optional<std::string> body,
                          std::stop_token stop) const {
        return m_client->sendData(writeEndpoint(method, suffix, std::move(body), stop), stop);
    }
    // The same, dropping the reply; no body and no content type when `body` is absent.
    void write(Endpoint::Method method, const std::string& suffix, std::optional<std::string> body,
               std::stop_token stop) const;

private:
    void learn(Version version) const { m_state->store(static_cast<int>(version)); }
    bool teaches(std::string_view suffix) const {
        return suffix == m_collection ||
               (suffix.starts_with(m_collection) && suffix.substr(m_collection.size()).starts_with('/'));
    }
    // The known version, asking the server when nothing is known yet.
    Version serving(std::stop_token stop) const;
    Endpoint writeEndpoint(Endpoint::Method method, const std::string& suffix, std::optional<std::string> body,
                           std::stop_token stop) const;

    std::shared_ptr<const APIClient> m_client;
    std::string m_collection;
    Memory m_state;
};

}  // namespace brevor
