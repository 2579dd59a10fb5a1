// JSON coding of Package: twelve required members, optional ones written only
// when present, unmodelled members kept. Stateless; any thread.
#pragma once

#include "brevor/packages/package.hpp"
#include "brevor/services/list_page_json.hpp"

namespace brevor {

template <>
struct JsonCoding<Package> {
    static Package decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const Package& package);
    static std::string typeName() { return "Package"; }
};

}  // namespace brevor
