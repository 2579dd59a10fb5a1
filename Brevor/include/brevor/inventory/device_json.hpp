// JSON coding of Device: every section optional, "id" and a present general
// section's "name" required, dates read with or without a fraction of a
// second. Stateless; any thread.
#pragma once

#include "brevor/inventory/device.hpp"
#include "brevor/services/list_page_json.hpp"

namespace brevor {

template <>
struct JsonCoding<Device> {
    static Device decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const Device& device);
    static std::string typeName() { return "Device"; }
};

}  // namespace brevor
