/*
 * Decodes an href reply: id is read as required text, and href only when present.
 */
#include "brevor/services/href_response_json.hpp"

namespace brevor {

HrefResponse JsonCoding<HrefResponse>::decode(const orlim::JsonReader& reader) {
    HrefResponse reply;
    reply.id = reader.string("id");
    reply.href = reader.optionalString("href");
    return reply;
}

}  // namespace brevor
