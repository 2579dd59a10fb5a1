// What the Classic API object services share (policies, configuration
// profiles): reads by id and by name, deletes, replacing an object's general
// section and scope, and creates. A value holding the client; any number of
// threads may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "brevor/transport/classic_api_scope_write.hpp"

namespace brevor {

class APIClient;

// Defined in src/ and instantiated once per object kind, next to its service.
template <class Detail, class GeneralWrite>
class ClassicCollectionService {
public:
    Detail get(std::int64_t id, std::stop_token stop = {}) const;
    Detail get(std::string_view name, std::stop_token stop = {}) const;
    void remove(std::int64_t id, std::stop_token stop = {}) const;
    // Replaces the general members the write sets and, when given, the scope.
    void updateGeneral(std::int64_t id, const GeneralWrite& write, const std::optional<ClassicAPIScopeWrite>& scope,
                       std::stop_token stop = {}) const;
    // The new object's id. A success reply without a positive id in its
    // first <id> throws PartiallyAppliedError (the object was made, its id is
    // unknown), its cause decodingFailed "Could not find <id> in <object
    // name> create response".
    std::int64_t create(const GeneralWrite& write, const std::optional<ClassicAPIScopeWrite>& scope,
                        std::stop_token stop = {}) const;

protected:
    // `path` and `objectName` ("policy") must outlive the service; the
    // services pass their constants.
    ClassicCollectionService(std::shared_ptr<const APIClient> client, std::string_view path,
                             std::string_view objectName)
        : m_client(std::move(client)), m_path(path), m_objectName(objectName) {}

    const APIClient& client() const { return *m_client; }

private:
    std::shared_ptr<const APIClient> m_client;
    std::string_view m_path;
    std::string_view m_objectName;
};

}  // namespace brevor
