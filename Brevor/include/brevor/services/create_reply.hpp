// Reading the reply to a create the server accepted. The object exists once
// the server answers with success, so a reply whose id cannot be read is not
// a plain decoding failure: the caller must learn that something was made.
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include <orlim/json.hpp>

#include "brevor/services/partially_applied_error.hpp"
#include "brevor/transport/api_error.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

// `reply` (a success reply's body) read as T. One that does not read throws
// PartiallyAppliedError with an empty id, its cause APIError::decodingFailed;
// `object` names what was made for the message: "The new smart group".
template <class T>
T decodeCreateReply(const std::string& reply, std::string_view object) {
    try {
        return JsonCoding<T>::decode(orlim::JsonReader(orlim::parseJson(reply)));
    } catch (const orlim::JsonError& error) {
        throw PartiallyAppliedError::createdWithoutId(object, APIError::decodingFailed(error.what()));
    }
}

}  // namespace brevor
