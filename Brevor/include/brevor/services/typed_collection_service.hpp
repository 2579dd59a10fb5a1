// The operations the typed Jamf Pro API collection services share (scripts,
// packages, extension attributes): pages, an exact search by name, reads,
// creates, full replaces and deletes. A value holding the client; any number
// of threads may use it.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/services/list_page.hpp"

namespace brevor {

class APIClient;

// Defined in src/ and instantiated once per record, next to its service.
template <class Record>
class TypedCollectionService {
public:
    // "filter" and "sort" are sent when given, also when empty.
    ListPage<Record> list(std::int64_t page, std::int64_t pageSize,
                          const std::optional<std::string>& filter = std::nullopt,
                          const std::optional<std::string>& sort = std::nullopt, std::stop_token stop = {}) const;
    Record get(std::string_view id, std::stop_token stop = {}) const;
    // Those the server matches whose name (the service's name member) is
    // exactly `name` (canonically equal, letter case counting), in server
    // order, from the first page of 100 matches that holds one
    // (ExactNameSearch: throws NameSearchLimitError past its bound).
    std::vector<Record> search(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::string_view id, std::stop_token stop = {}) const;
    // The new object's id; a success reply whose id cannot be read throws
    // PartiallyAppliedError, since the object was made.
    std::string create(const Record& record, std::stop_token stop = {}) const;
    // A full replace, members the record does not model included; answered
    // with the object as stored. A record with an empty id takes `id`; one
    // with another id throws std::invalid_argument and nothing is sent.
    Record update(std::string_view id, const Record& record, std::stop_token stop = {}) const;

protected:
    // `path` and `nameField` must outlive the service (the services pass
    // their constants); `nameField` is the filter field `name` holds.
    TypedCollectionService(std::shared_ptr<const APIClient> client, std::string_view path, std::string_view nameField,
                           std::string Record::*name)
        : m_client(std::move(client)), m_path(path), m_nameField(nameField), m_name(name) {}

    const std::shared_ptr<const APIClient>& client() const { return m_client; }

private:
    std::shared_ptr<const APIClient> m_client;
    std::string_view m_path;
    std::string_view m_nameField;
    std::string Record::*m_name;
};

}  // namespace brevor
