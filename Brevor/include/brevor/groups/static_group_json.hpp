// JSON coding of the static group records: keys are the field names, required
// members strict, optional ones written only when present. Stateless.
#pragma once

#include "brevor/groups/static_group.hpp"
#include "brevor/services/list_page_json.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

template <>
struct JsonCoding<StaticGroupSummary> {
    static StaticGroupSummary decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const StaticGroupSummary& summary);
    static std::string typeName() { return "StaticGroupSummary"; }
};

template <>
struct JsonCoding<StaticGroupDetail> {
    static StaticGroupDetail decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const StaticGroupDetail& detail);
    static std::string typeName() { return "StaticGroupDetail"; }
};

template <>
struct JsonCoding<StaticGroupWrite> {
    // Throws std::invalid_argument when the membership is not known.
    static orlim::Json encode(const StaticGroupWrite& write);
    static std::string typeName() { return "StaticGroupWrite"; }
};

}  // namespace brevor
