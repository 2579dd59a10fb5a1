/*
 * Reads dates held as ISO-8601 strings from JSON nodes and writes them back the same way. Text
 * that does not parse is reported through the node's fail with the text quoted, and an absent
 * optional key gives no date.
 */
#include "orlim/json_dates.hpp"

#include "orlim/iso8601.hpp"

namespace orlim {

SysTime readDate(const JsonReader& node) {
    const std::string text = node.string();
    const auto date = parseISO8601(text);
    if (!date) {
        node.fail("invalid ISO-8601 date \"" + text + "\"");
    }
    return *date;
}

SysTime readDate(const JsonReader& object, std::string_view key) {
    return readDate(object.at(key));
}

std::optional<SysTime> readOptionalDate(const JsonReader& object, std::string_view key) {
    const auto child = object.find(key);
    if (!child) {
        return std::nullopt;
    }
    return readDate(*child);
}

Json dateJson(SysTime time) {
    return Json(formatISO8601(time));
}

}  // namespace orlim
