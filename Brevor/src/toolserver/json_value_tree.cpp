/*
 * Converts recursively between JSONValue and orlim::Json in both directions. Decoding maps each
 * node type to the matching factory. Encoding writes numbers as int64 first, then uint64, then
 * double, so integers keep their exact value.
 */
#include "toolserver/json_value_tree.hpp"

namespace brevor {

JSONValue fromJsonTree(const orlim::Json& node) {
    switch (node.type()) {
        case orlim::Json::value_t::null: return JSONValue::null();
        case orlim::Json::value_t::boolean: return JSONValue::boolean(node.get<bool>());
        case orlim::Json::value_t::number_integer: return JSONValue::integer(node.get<std::int64_t>());
        // Going through unsignedInteger means values up to INT64_MAX become int64, so they compare
        // equal to the same numbers parsed as signed.
        case orlim::Json::value_t::number_unsigned: return JSONValue::unsignedInteger(node.get<std::uint64_t>());
        case orlim::Json::value_t::number_float: return JSONValue::number(node.get<double>());
        case orlim::Json::value_t::string: return JSONValue::text(node.get_ref<const std::string&>());
        case orlim::Json::value_t::array: {
            JSONValue::Array elements;
            elements.reserve(node.size());
            for (const auto& element : node) elements.push_back(fromJsonTree(element));
            return JSONValue::array(std::move(elements));
        }
        case orlim::Json::value_t::object: {
            JSONValue::Object members;
            for (const auto& [key, member] : node.items()) members.emplace(key, fromJsonTree(member));
            return JSONValue::object(std::move(members));
        }
        // Any other node type throws instead of being dropped.
        default: throw orlim::JsonError({}, "Unsupported JSON value");
    }
}

orlim::Json toJsonTree(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::null: return nullptr;
        case JSONValue::Kind::boolean: return *value.boolValue();
        case JSONValue::Kind::string: return *value.stringValue();
        case JSONValue::Kind::number:
            // The order matters: a non-negative int64 also has an exactUnsignedValue, so testing
            // signed first writes it as a signed integer, and only values above INT64_MAX reach
            // the unsigned branch. A literal matches neither test and is written as its double, so
            // a literal nested in an array or object loses its text here.
            if (auto i = value.exactIntegerValue()) return *i;
            if (auto u = value.exactUnsignedValue()) return *u;
            return *value.doubleValue();
        case JSONValue::Kind::array: {
            orlim::Json out = orlim::Json::array();
            for (const auto& element : *value.arrayValue()) out.push_back(toJsonTree(element));
            return out;
        }
        case JSONValue::Kind::object: {
            orlim::Json out = orlim::Json::object();
            for (const auto& [key, member] : *value.objectValue()) out[key] = toJsonTree(member);
            return out;
        }
    }
    return nullptr;
}

}  // namespace brevor
