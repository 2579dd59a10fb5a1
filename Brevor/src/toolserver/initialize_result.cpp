/*
 * Writes the initialize reply as JSON text by hand, escaping the protocol version and the server's
 * name and version through jsontext.
 */
#include "brevor/toolserver/initialize_result.hpp"

#include "toolserver/json_text.hpp"

namespace brevor {

std::string InitializeResult::encode() const {
    std::string out = "{";
    jsontext::appendKey(out, "protocolVersion");
    jsontext::appendString(out, protocolVersion);
    // The capabilities are fixed text: an empty tools object, whatever the fields hold.
    out += ",\"capabilities\":{\"tools\":{}},\"serverInfo\":{";
    jsontext::appendKey(out, "name");
    jsontext::appendString(out, serverInfo.name);
    out += ',';
    jsontext::appendKey(out, "version");
    jsontext::appendString(out, serverInfo.version);
    out += "}}";
    return out;
}

}  // namespace brevor
