// JSON coding of the Classic policy records: snake_case keys under the root
// key "policy", strict required members, and the lenient lists of
// FlexibleArray (a lone object is a list of one; an entry that does not read
// is dropped and the list marked incomplete). Stateless.
#pragma once

#include "brevor/policies/flexible_array.hpp"
#include "brevor/policies/policy.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

// A lenient list read from `value` (null or "" are empty lists).
template <class T>
FlexibleArray<T> readFlexibleArray(const orlim::JsonReader& value) {
    FlexibleArray<T> list;
    const orlim::Json& node = value.node();
    if (node.is_null() || (node.is_string() && node.get_ref<const std::string&>().empty())) return list;
    auto take = [&](const orlim::JsonReader& element) {
        try {
            list.wrappedValue.push_back(JsonCoding<T>::decode(element));
        } catch (const orlim::JsonError&) {
            list.complete = false;
        }
    };
    if (node.is_object()) {
        take(value);
    } else if (node.is_array()) {
        for (const auto& element : value.elements()) take(element);
    } else {
        list.complete = false;
    }
    return list;
}

template <>
struct JsonCoding<ClassicReference> {
    static ClassicReference decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const ClassicReference& reference);
    static std::string typeName() { return "ClassicReference"; }
};

template <>
struct JsonCoding<ClassicScope> {
    static ClassicScope decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const ClassicScope& scope);
    static std::string typeName() { return "ClassicScope"; }
};

template <>
struct JsonCoding<PolicyPackageReference> {
    static PolicyPackageReference decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PolicyPackageReference& reference);
    static std::string typeName() { return "PolicyPackageReference"; }
};

template <>
struct JsonCoding<PolicyScriptReference> {
    static PolicyScriptReference decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PolicyScriptReference& reference);
    static std::string typeName() { return "PolicyScriptReference"; }
};

template <>
struct JsonCoding<PolicyGeneral> {
    static PolicyGeneral decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PolicyGeneral& general);
    static std::string typeName() { return "PolicyGeneral"; }
};

template <>
struct JsonCoding<PolicyListEnvelope> {
    static PolicyListEnvelope decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PolicyListEnvelope& envelope);
    static std::string typeName() { return "PolicyListEnvelope"; }
};

template <>
struct JsonCoding<PolicyDetail> {
    static PolicyDetail decode(const orlim::JsonReader& reader);
    static orlim::Json encode(const PolicyDetail& detail);
    static std::string typeName() { return "PolicyDetail"; }
};

}  // namespace brevor
