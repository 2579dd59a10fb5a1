/*
 * Defines the static group records and their JSON coding. Summaries and details are read from and
 * written to JSON, while StaticGroupWrite is the request body for create and update. A write is
 * normally made from a fetched detail through fromDetail. Its encoding refuses to go out without
 * an assignments list, so a detail decoded without that key cannot be written back as an empty
 * group.
 */
#include "brevor/groups/static_group_json.hpp"

#include <stdexcept>

#include "services/record_json.hpp"

namespace brevor {

StaticGroupWrite::StaticGroupWrite(std::string name, std::optional<std::string> description,
                                   std::optional<std::string> siteId, std::vector<std::string> assignments)
    : name(std::move(name)),
      description(std::move(description)),
      siteId(std::move(siteId)),
      assignments(std::move(assignments)) {}

// The constructor takes a plain vector, so passing {} sets assignments to an empty list. Copying
// detail.assignments afterwards carries over its absence, so encode can reject a write built from
// a detail that lacked them.
StaticGroupWrite StaticGroupWrite::fromDetail(const StaticGroupDetail& detail) {
    StaticGroupWrite write(detail.name, detail.description, detail.siteId, {});
    write.assignments = detail.assignments;
    return write;
}

StaticGroupSummary JsonCoding<StaticGroupSummary>::decode(const orlim::JsonReader& reader) {
    StaticGroupSummary summary;
    summary.id = reader.string("id");
    summary.name = reader.string("name");
    summary.description = reader.optionalString("description");
    summary.siteId = reader.optionalString("siteId");
    // A static summary carries a required count, where a smart group summary uses membershipCount.
    summary.count = reader.int64("count");
    return summary;
}

orlim::Json JsonCoding<StaticGroupSummary>::encode(const StaticGroupSummary& summary) {
    orlim::Json json{{"id", summary.id}, {"name", summary.name}, {"count", summary.count}};
    recordjson::put(json, "description", summary.description);
    recordjson::put(json, "siteId", summary.siteId);
    return json;
}

StaticGroupDetail JsonCoding<StaticGroupDetail>::decode(const orlim::JsonReader& reader) {
    StaticGroupDetail detail;
    detail.id = reader.string("id");
    detail.name = reader.string("name");
    detail.description = reader.optionalString("description");
    detail.siteId = reader.optionalString("siteId");
    // assignments is set only when the key is present; otherwise it keeps its default, which
    // fromDetail copies and StaticGroupWrite's encode refuses.
    if (reader.has("assignments")) detail.assignments = reader.stringArray("assignments");
    return detail;
}

orlim::Json JsonCoding<StaticGroupDetail>::encode(const StaticGroupDetail& detail) {
    orlim::Json json{{"id", detail.id}, {"name", detail.name}};
    recordjson::put(json, "description", detail.description);
    recordjson::put(json, "siteId", detail.siteId);
    recordjson::put(json, "assignments", detail.assignments);
    return json;
}

orlim::Json JsonCoding<StaticGroupWrite>::encode(const StaticGroupWrite& write) {
    // An unset list is refused before any JSON is built; an engaged but empty list is sent as it
    // is.
    if (!write.assignments) {
        throw std::invalid_argument("The static group \"" + write.name +
                                    "\" was read without its assignments; sending it would empty the group");
    }
    // The write body carries no id; the request path names the target group.
    orlim::Json json{{"name", write.name}, {"assignments", *write.assignments}};
    recordjson::put(json, "description", write.description);
    recordjson::put(json, "siteId", write.siteId);
    return json;
}

}  // namespace brevor
