// The scripts of one Jamf Pro server: pages, an exact search by name, reads,
// creates, full replaces and deletes. A value holding the client; any number of threads may use it.
//
// Ids reach paths only as one encoded segment ("", "." and ".." throw
// std::invalid_argument, nothing sent). APIError passes through unchanged; a
// stop request surfaces as orlim::Cancelled.
#pragma once

#include <memory>
#include <string_view>

#include "brevor/scripts/script.hpp"
#include "brevor/services/typed_collection_service.hpp"

namespace brevor {

class APIClient;

extern template class TypedCollectionService<Script>;

class ScriptService : public TypedCollectionService<Script> {
public:
    static constexpr std::string_view kPath = "api/v1/scripts";

    explicit ScriptService(std::shared_ptr<const APIClient> client);
};

}  // namespace brevor
