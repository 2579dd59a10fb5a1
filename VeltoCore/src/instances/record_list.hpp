// The app's stored lists (instances.json, schedule.json) are JSON arrays of
// records; one element that does not decode makes the whole file unreadable,
// so a later save moves it aside instead of dropping the others silently.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

namespace velto {

template <class Record>
std::optional<std::vector<Record>> decodeRecordList(std::string_view bytes) {
    try {
        orlim::Json document = orlim::parseJson(bytes);
        orlim::JsonReader reader(document);
        std::vector<Record> records;
        for (const orlim::JsonReader& element : reader.elements()) {
            records.push_back(Record::fromJson(element));
        }
        return records;
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace velto
