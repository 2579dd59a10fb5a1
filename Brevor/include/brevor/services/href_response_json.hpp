// JSON decoding of HrefResponse for the client. Stateless; any thread.
#pragma once

#include "brevor/services/href_response.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

template <>
struct JsonCoding<HrefResponse> {
    // "id" required as a string; "href" optional.
    static HrefResponse decode(const orlim::JsonReader& reader);
    static std::string typeName() { return "HrefResponse"; }
};

}  // namespace brevor
