/*
 * Converts schedules to and from JSON. decode reads the recurrence by its raw word plus the time
 * and three optional fields, and encode writes an optional field only when it is set.
 * playbookScheduleJSON builds the same object text by hand in a fixed key order.
 * playbookScheduleFromJSON turns a JSON error from parsing or decoding into an empty result.
 */
#include "brevor/playbooks/playbook_schedule_json.hpp"

#include <orlim/text.hpp>

namespace brevor {

PlaybookSchedule JsonCoding<PlaybookSchedule>::decode(const orlim::JsonReader& reader) {
    // The recurrence word is matched against rawValue of each case, so a word such as "hourly"
    // finds no recurrence.
    auto recurrence =
        reader.at("recurrence").enumeration<PlaybookSchedule::Recurrence>(PlaybookSchedule::recurrenceFromRawValue);
    auto time = reader.string("time");
    auto dayOfWeek = reader.optionalInt64("dayOfWeek");
    auto dayOfMonth = reader.optionalInt64("dayOfMonth");
    auto date = reader.optionalString("date");
    return PlaybookSchedule(recurrence, std::move(time), dayOfWeek, dayOfMonth, std::move(date));
}

orlim::Json JsonCoding<PlaybookSchedule>::encode(const PlaybookSchedule& schedule) {
    orlim::Json json{{"recurrence", PlaybookSchedule::rawValue(schedule.recurrence)}, {"time", schedule.time}};
    if (schedule.dayOfWeek) json["dayOfWeek"] = *schedule.dayOfWeek;
    if (schedule.dayOfMonth) json["dayOfMonth"] = *schedule.dayOfMonth;
    if (schedule.date) json["date"] = *schedule.date;
    return json;
}

std::string playbookScheduleJSON(const PlaybookSchedule& schedule) {
    std::string out = "{";
    auto key = [&out](std::string_view name) {
        // `out` holds only "{" until the first key is written, so a comma goes before every key
        // but the first.
        if (out.size() > 1) out += ',';
        out += '"';
        out += name;
        out += "\":";
    };
    auto text = [&](std::string_view name, std::string_view value) {
        // Text that is not valid UTF-8 throws a JsonError naming the field instead of being
        // written.
        if (!orlim::isValidUtf8(value)) throw orlim::JsonError(std::string(name), "invalid UTF-8");
        key(name);
        out += '"';
        orlim::appendJsonEscaped(out, value, true);
        out += '"';
    };
    text("recurrence", PlaybookSchedule::rawValue(schedule.recurrence));
    text("time", schedule.time);
    if (schedule.dayOfWeek) {
        key("dayOfWeek");
        out += std::to_string(*schedule.dayOfWeek);
    }
    if (schedule.dayOfMonth) {
        key("dayOfMonth");
        out += std::to_string(*schedule.dayOfMonth);
    }
    if (schedule.date) text("date", *schedule.date);
    out += '}';
    return out;
}

std::optional<PlaybookSchedule> playbookScheduleFromJSON(std::string_view text) {
    try {
        const orlim::Json json = orlim::parseJson(text);
        return JsonCoding<PlaybookSchedule>::decode(orlim::JsonReader(json));
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace brevor
