// Shared pieces of the records' JSON coding: optional members read strictly
// and written only when present, server dates read leniently, and the members
// a record does not model kept aside. Stateless; any thread.
#pragma once

#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

#include "brevor/services/unmodelled_fields.hpp"

namespace brevor::recordjson {

// ISO-8601 date-time with an optional fraction of a second (cut off) and "Z"
// or a numeric offset. Throws orlim::JsonError naming the node otherwise.
orlim::SysTime readServerDate(const orlim::JsonReader& node);
std::optional<orlim::SysTime> optionalDate(const orlim::JsonReader& object, std::string_view key);

// A list under `key`: nothing when missing or null; every element must decode.
template <class T, class Decode>
std::optional<std::vector<T>> optionalList(const orlim::JsonReader& object, std::string_view key, Decode decode) {
    auto child = object.find(key);
    if (!child) return std::nullopt;
    std::vector<T> values;
    for (const auto& element : child->elements()) values.push_back(decode(element));
    return values;
}

template <class T>
void put(orlim::Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}
void putDate(orlim::Json& object, const char* key, const std::optional<orlim::SysTime>& value);
template <class T, class Encode>
void putList(orlim::Json& object, const char* key, const std::optional<std::vector<T>>& values, Encode encode) {
    if (!values) return;
    orlim::Json array = orlim::Json::array();
    for (const auto& value : *values) array.push_back(encode(value));
    object[key] = std::move(array);
}

// The members of `object` whose keys are not in `known`.
UnmodelledFields unmodelled(const orlim::JsonReader& object, std::span<const std::string_view> known);
// Writes them into `object` first, so the modelled members always win.
orlim::Json withUnmodelled(const UnmodelledFields& fields);

}  // namespace brevor::recordjson
