/*
 * Shared helpers for the records' JSON coding. Server dates are read after their fraction of a
 * second is cut off, and optional dates are read and written only when present. Members a record
 * does not model are kept as compact JSON text, and that text is parsed back into an object before
 * the modelled members are written.
 */
#include "record_json.hpp"

#include <algorithm>

#include <orlim/iso8601.hpp>
#include <orlim/json_dates.hpp>

namespace brevor::recordjson {

namespace {

// "YYYY-MM-DDTHH:MM:SS" is 19 characters; a fraction may follow.
constexpr std::size_t kSecondsEnd = 19;

std::optional<orlim::SysTime> parseServerDate(std::string_view text) {
    // Only a dot right after the seconds starts a fraction. A text of 19 characters or fewer, or
    // one with another character there, goes to the parser unchanged.
    if (text.size() > kSecondsEnd && text[kSecondsEnd] == '.') {
        std::size_t end = kSecondsEnd + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // A dot with no digits after it is refused rather than passed on.
        if (end == kSecondsEnd + 1) return std::nullopt;
        std::string whole(text.substr(0, kSecondsEnd));
        // The fraction is dropped, not rounded, and whatever follows it is kept. For example,
        // ":SS.123+02:00" becomes ":SS+02:00".
        whole += text.substr(end);
        return orlim::parseISO8601(whole);
    }
    return orlim::parseISO8601(text);
}

}  // namespace

orlim::SysTime readServerDate(const orlim::JsonReader& node) {
    const std::string text = node.string();
    auto date = parseServerDate(text);
    // The header documents that this throws naming the node, so the dereference below is reached
    // only with a parsed date.
    if (!date) node.fail("not an ISO 8601 date-time: \"" + text + "\"");
    return *date;
}

std::optional<orlim::SysTime> optionalDate(const orlim::JsonReader& object, std::string_view key) {
    auto child = object.find(key);
    // A missing key gives nothing, but a present value must be a valid date or the read throws.
    if (!child) return std::nullopt;
    return readServerDate(*child);
}

void putDate(orlim::Json& object, const char* key, const std::optional<orlim::SysTime>& value) {
    if (value) object[key] = orlim::dateJson(*value);
}

UnmodelledFields unmodelled(const orlim::JsonReader& object, std::span<const std::string_view> known) {
    const orlim::Json& node = object.node();
    // A node that is not an object has nothing to keep aside.
    if (!node.is_object()) return {};
    orlim::Json extra = orlim::Json::object();
    for (auto it = node.begin(); it != node.end(); ++it) {
        // Linear search through known for each member, so cost grows with both counts.
        if (std::find(known.begin(), known.end(), std::string_view(it.key())) == known.end()) {
            extra[it.key()] = it.value();
        }
    }
    // No extra members gives an empty UnmodelledFields, which withUnmodelled turns back into an
    // empty object.
    if (extra.empty()) return {};
    return UnmodelledFields(orlim::writeJson(extra, orlim::JsonLayout::Compact));
}

orlim::Json withUnmodelled(const UnmodelledFields& fields) {
    // Empty fields skip the parse and start from an empty object.
    if (fields.empty()) return orlim::Json::object();
    return orlim::parseJson(fields.json());
}

}  // namespace brevor::recordjson
