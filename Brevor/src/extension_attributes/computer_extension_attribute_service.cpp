/*
 * Explicit instantiation: the member definitions of TypedCollectionService, included from the impl
 * header, are compiled here for ComputerExtensionAttribute.
 */
#include "brevor/extension_attributes/computer_extension_attribute_service.hpp"

#include "brevor/extension_attributes/computer_extension_attribute_json.hpp"
#include "services/typed_collection_service_impl.hpp"

namespace brevor {

template class TypedCollectionService<ComputerExtensionAttribute>;

// Passes the client, the class's kPath, the key "name" and a pointer to the name member on to the
// shared collection service.
ComputerExtensionAttributeService::ComputerExtensionAttributeService(std::shared_ptr<const APIClient> client)
    : TypedCollectionService(std::move(client), kPath, "name", &ComputerExtensionAttribute::name) {}

}  // namespace brevor
