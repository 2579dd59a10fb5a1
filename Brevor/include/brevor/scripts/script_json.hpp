// JSON coding of Script: "id" and "name" required, a strict priority, optional
// members written only when present, unmodelled members kept. Stateless.
#pragma once

#include "brevor/scripts/script.hpp"
#include "brevor/services/list_page_json.hpp"

namespace brevor {

template <>
struct JsonCoding<Script> {
    static Script decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const Script& script);
    static std::string typeName() { return "Script"; }
};

}  // namespace brevor
