#include "archive/object_naming.hpp"

#include <exception>
#include <string_view>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/json.hpp>

#include "archive/canonical_json.hpp"

namespace velto {

std::optional<std::string> canonicalJSON(orlim::ByteView data) {
    // Most documents take the fast path, which gives the same bytes; the
    // general one below defines them.
    std::string fast;
    if (archive::tryFastCanonicalJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), fast)) {
        return fast;
    }
    try {
        std::optional<orlim::Json> value = orlim::tryParseJson(data.string());
        if (!value) {
            return std::nullopt;
        }
        return orlim::writeJson(*value, orlim::JsonLayout::Pretty);
    } catch (const std::exception&) {
        // A number beyond the range of a double has no canonical rendering.
        return std::nullopt;
    }
}

std::string sha256Hex(orlim::ByteView data) {
    return orlim::toHex(orlim::sha256(data));
}

}  // namespace velto
