// JSON coding of ComputerExtensionAttribute: strict enumerations, optional
// members written only when present, unmodelled members kept. Stateless.
#pragma once

#include "brevor/extension_attributes/computer_extension_attribute.hpp"
#include "brevor/services/list_page_json.hpp"

namespace brevor {

template <>
struct JsonCoding<ComputerExtensionAttribute> {
    static ComputerExtensionAttribute decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const ComputerExtensionAttribute& attribute);
    static std::string typeName() { return "ComputerExtensionAttribute"; }
};

}  // namespace brevor
