// JSON coding of the smart group records: keys are the field names, required
// members strict, optional ones written only when present. Stateless.
#pragma once

#include "brevor/groups/smart_group.hpp"
#include "brevor/services/list_page_json.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

// Each specialisation pairs a decode, reading one record from an orlim::JsonReader, with an encode
// building orlim::Json, and a fixed type-name string.
template <>
struct JsonCoding<SmartGroupCriterion> {
    static SmartGroupCriterion decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const SmartGroupCriterion& criterion);
    static std::string typeName() { return "SmartGroupCriterion"; }
};

template <>
struct JsonCoding<SmartGroupSummary> {
    static SmartGroupSummary decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const SmartGroupSummary& summary);
    static std::string typeName() { return "SmartGroupSummary"; }
};

template <>
struct JsonCoding<SmartGroupDetail> {
    // The detail's id is an optional member, so a detail without an id decodes, and it encodes
    // with no "id" key.
    static SmartGroupDetail decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const SmartGroupDetail& detail);
    static std::string typeName() { return "SmartGroupDetail"; }
};

template <>
struct JsonCoding<SmartGroupMembership> {
    // Members are integer ids; the decoded vector keeps the reply's order and duplicates, so
    // repeated ids are not merged.
    static SmartGroupMembership decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const SmartGroupMembership& membership);
    static std::string typeName() { return "SmartGroupMembership"; }
};

}  // namespace brevor
