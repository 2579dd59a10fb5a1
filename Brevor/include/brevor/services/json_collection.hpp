// The list/get/create/update/delete of one Jamf Pro API JSON collection
// ("api/v1/scripts" and its "<id>" objects), shared by the services so that
// paths, query order, id checks and create replies are decided once. A value
// holding the client; any number of threads may use it at once.
//
// Every id reaches the path through Endpoint::pathSegment: "", "." and ".."
// throw std::invalid_argument and nothing is sent. APIError from the client
// passes through unchanged; a stop request surfaces as orlim::Cancelled.
#pragma once

#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevor/services/create_reply.hpp"
#include "brevor/services/exact_name_search.hpp"
#include "brevor/services/href_response_json.hpp"
#include "brevor/services/list_page_json.hpp"
#include "brevor/services/page_query.hpp"
#include "brevor/services/rsql_filter.hpp"
#include "brevor/transport/api_client.hpp"

namespace brevor {

// Record needs a std::string `id` and JsonCoding<Record> with decode and encode.
template <class Record>
class JsonCollection {
public:
    using Page = ListPage<Record>;

    static constexpr std::int64_t kSearchPageSize = ExactNameSearch::kPageSize;

    JsonCollection(std::shared_ptr<const APIClient> client, std::string path)
        : m_client(std::move(client)), m_path(std::move(path)) {}

    const APIClient& client() const { return *m_client; }
    const std::string& path() const { return m_path; }
    std::string objectPath(std::string_view id) const { return m_path + "/" + Endpoint::pathSegment(id); }

    Page list(const PageQuery& query, std::stop_token stop = {}) const {
        return m_client->send<Page>(Endpoint(m_path, Endpoint::Method::get, query.queryItems()), stop);
    }

    Record get(std::string_view id, std::vector<orlim::QueryItem> query = {}, std::stop_token stop = {}) const {
        return m_client->send<Record>(Endpoint(objectPath(id), Endpoint::Method::get, std::move(query)), stop);
    }

    // The new object's id; the reply's href is not needed. A success reply
    // without a readable id throws PartiallyAppliedError: the object exists.
    std::string create(const Record& record, std::stop_token stop = {}) const {
        Endpoint endpoint(m_path, Endpoint::Method::post, {}, encode(record));
        return decodeCreateReply<HrefResponse>(m_client->sendData(endpoint, stop), "The new object of " + m_path).id;
    }

    // A full replace, answered with the object as stored. A record with an
    // empty id takes `id`; one naming another object is refused with
    // std::invalid_argument before anything is sent, as the body would
    // otherwise carry one object's id to another's path.
    Record update(std::string_view id, Record record, std::stop_token stop = {}) const {
        if (record.id.empty()) {
            record.id = std::string(id);
        } else if (record.id != id) {
            throw std::invalid_argument("the record's id \"" + record.id + "\" is not the id \"" +
                                        std::string(id) + "\" it is sent to");
        }
        Endpoint endpoint(objectPath(id), Endpoint::Method::put, {}, encode(record));
        return m_client->send<Record>(endpoint, stop);
    }

    // No body and no content type; any 2xx is success.
    void remove(std::string_view id, std::stop_token stop = {}) const {
        m_client->send(Endpoint(objectPath(id), Endpoint::Method::delete_, {}, std::nullopt, std::nullopt), stop);
    }

    // The records whose name (`nameOf`) is `name` itself, from the pages of
    // those whose `field` the server matches with `name` (ExactNameSearch).
    template <class NameOf>
    std::vector<Record> findByName(std::string_view field, std::string_view name, NameOf nameOf,
                                   std::stop_token stop = {}) const {
        PageQuery query;
        query.pageSize = kSearchPageSize;
        query.filter = RSQLFilter::equals(field, name);
        return ExactNameSearch::find(
            name,
            [&](std::int64_t page) {
                query.page = page;
                return list(query, stop);
            },
            nameOf);
    }

    std::string encode(const Record& record) const { return m_client->encodeJson(JsonCoding<Record>::encode(record)); }

private:
    std::shared_ptr<const APIClient> m_client;
    std::string m_path;
};

}  // namespace brevor
