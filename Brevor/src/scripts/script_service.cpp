/*
 * Script service built on the typed collection template, which is instantiated here once for
 * Script and given the key "name" and the Script::name member.
 */
#include "brevor/scripts/script_service.hpp"

#include "brevor/scripts/script_json.hpp"
#include "services/typed_collection_service_impl.hpp"

namespace brevor {

template class TypedCollectionService<Script>;

ScriptService::ScriptService(std::shared_ptr<const APIClient> client)
    : TypedCollectionService(std::move(client), kPath, "name", &Script::name) {}

}  // namespace brevor
