// How the client turns reply bodies into records and records into request
// bodies. A record type T provides `static T fromJson(const orlim::JsonReader&)`
// (decoding strictly through the reader), `static constexpr std::string_view
// kTypeName` (the name the log shows) and, to be sent, `orlim::Json toJson() const`.
// Lists of records decode as std::vector<T>. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

namespace brevor {

template <class T>
struct JsonCoding {
    static T decode(const orlim::JsonReader& reader) { return T::fromJson(reader); }
    static std::string typeName() { return std::string(T::kTypeName); }
};

template <class T>
struct JsonCoding<std::vector<T>> {
    static std::vector<T> decode(const orlim::JsonReader& reader) {
        std::vector<T> values;
        for (const auto& element : reader.elements()) {
            values.push_back(JsonCoding<T>::decode(element));
        }
        return values;
    }
    static std::string typeName() { return "Array<" + JsonCoding<T>::typeName() + ">"; }
};

}  // namespace brevor
