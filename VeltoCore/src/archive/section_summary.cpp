/*
 * Converts a section summary's status to and from its JSON text, and writes or reads the whole
 * summary as a JSON object. parseStatus is built on rawValue, so the two stay inverse only while
 * every Status appears both in rawValue's switch and in parseStatus's list.
 */
#include "veltocore/archive/section_summary.hpp"

#include "veltocore/archive/backup_format.hpp"

namespace velto {

std::string_view SectionSummary::rawValue(Status status) {
    switch (status) {
        case Status::complete: return "complete";
        case Status::partial: return "partial";
        case Status::notPermitted: return "notPermitted";
        case Status::notAvailable: return "notAvailable";
        case Status::failed: return "failed";
        case Status::disabled: return "disabled";
    }
    return {};
}

std::optional<SectionSummary::Status> SectionSummary::parseStatus(std::string_view rawValue) {
    // Searching through rawValue keeps one spelling per status, so text that matches none,
    // including another letter case such as "Complete", yields nothing.
    for (Status s : {Status::complete, Status::partial, Status::notPermitted, Status::notAvailable, Status::failed,
                     Status::disabled}) {
        if (SectionSummary::rawValue(s) == rawValue) {
            return s;
        }
    }
    return std::nullopt;
}

orlim::Json SectionSummary::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["id"] = id;
    json["title"] = title;
    json["status"] = rawValue(status);
    json["counts"] = counts.toJson();
    // message and index are written only when set, and fromJson reads both as optional, so an
    // absent value survives a round trip.
    if (message) json["message"] = *message;
    if (index) json["index"] = *index;
    return json;
}

SectionSummary SectionSummary::fromJson(const orlim::JsonReader& json) {
    SectionSummary summary;
    summary.id = json.string("id");
    // The id must pass BackupFormat::isPathComponent, or reading fails at "id".
    if (!BackupFormat::isPathComponent(summary.id)) {
        json.at("id").fail("not a section ID");
    }
    summary.title = json.string("title");
    summary.status = json.at("status").enumeration<Status>(parseStatus);
    summary.message = json.optionalString("message");
    summary.counts = ChangeCounts::fromJson(json.at("counts"));
    summary.index = json.optionalString("index");
    return summary;
}

}  // namespace velto
