// Conversions between JSONValue and the foundations' JSON tree, for the
// tool server's own sources. Stateless; any thread.
#pragma once

#include <orlim/json.hpp>

#include "brevor/toolserver/json_value.hpp"

namespace brevor {

JSONValue fromJsonTree(const orlim::Json& node);
orlim::Json toJsonTree(const JSONValue& value);

}  // namespace brevor
