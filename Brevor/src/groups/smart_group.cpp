/*
 * Maps the smart group records (criteria, summaries, full details and membership lists) to and
 * from JSON through JsonCoding specializations. Required members are read with the plain readers
 * and are always written. Optional members are read with the optional readers and written through
 * recordjson::put. Detail coding applies the criterion coding to each element of the criteria
 * array. The and/or operator travels as text through the rawValue and andOrFromRawValue pair.
 */
#include "brevor/groups/smart_group_json.hpp"

#include "services/record_json.hpp"

namespace brevor {

// Only two enum values exist, so anything that is not and_ is written as "or"; this is the inverse
// of andOrFromRawValue below.
std::string_view SmartGroupCriterion::rawValue(AndOr andOr) {
    return andOr == AndOr::and_ ? "and" : "or";
}

// Matching is exact and case-sensitive: "and" gives and_, "or" gives or_, and anything else, such
// as "AND", gives nullopt for the caller to handle.
std::optional<SmartGroupCriterion::AndOr> SmartGroupCriterion::andOrFromRawValue(std::string_view text) {
    if (text == "and") return AndOr::and_;
    if (text == "or") return AndOr::or_;
    return std::nullopt;
}

SmartGroupCriterion JsonCoding<SmartGroupCriterion>::decode(const orlim::JsonReader& reader) {
    SmartGroupCriterion criterion;
    criterion.name = reader.string("name");
    criterion.priority = reader.int64("priority");
    // The reader's enumeration turns the text under "andOr" into the enum, using andOrFromRawValue
    // as its lookup.
    criterion.andOr = reader.at("andOr").enumeration<SmartGroupCriterion::AndOr>(&SmartGroupCriterion::andOrFromRawValue);
    criterion.searchType = reader.string("searchType");
    criterion.value = reader.string("value");
    // Both paren flags are optional, so a criterion with no grouping may leave out both keys.
    criterion.openingParen = reader.optionalBoolean("openingParen");
    criterion.closingParen = reader.optionalBoolean("closingParen");
    return criterion;
}

orlim::Json JsonCoding<SmartGroupCriterion>::encode(const SmartGroupCriterion& criterion) {
    orlim::Json json{{"name", criterion.name},
                     {"priority", criterion.priority},
                     {"andOr", SmartGroupCriterion::rawValue(criterion.andOr)},
                     {"searchType", criterion.searchType},
                     {"value", criterion.value}};
    // The paren flags go through recordjson::put, the optional-aware counterpart of the
    // optionalBoolean reads in decode.
    recordjson::put(json, "openingParen", criterion.openingParen);
    recordjson::put(json, "closingParen", criterion.closingParen);
    return json;
}

SmartGroupSummary JsonCoding<SmartGroupSummary>::decode(const orlim::JsonReader& reader) {
    SmartGroupSummary summary;
    summary.id = reader.string("id");
    // In a summary the id is required, while siteId and description may be missing; encode below
    // writes the same keys back.
    summary.siteId = reader.optionalString("siteId");
    summary.name = reader.string("name");
    summary.description = reader.optionalString("description");
    summary.membershipCount = reader.int64("membershipCount");
    return summary;
}

orlim::Json JsonCoding<SmartGroupSummary>::encode(const SmartGroupSummary& summary) {
    orlim::Json json{{"id", summary.id}, {"name", summary.name}, {"membershipCount", summary.membershipCount}};
    recordjson::put(json, "siteId", summary.siteId);
    recordjson::put(json, "description", summary.description);
    return json;
}

SmartGroupDetail JsonCoding<SmartGroupDetail>::decode(const orlim::JsonReader& reader) {
    SmartGroupDetail detail;
    // A detail's id is optional, unlike a summary's, because the same type also serves as the
    // request body, which carries no id.
    detail.id = reader.optionalString("id");
    detail.name = reader.string("name");
    detail.description = reader.optionalString("description");
    detail.siteId = reader.optionalString("siteId");
    // Each element of "criteria" is decoded with the criterion coding, and array order is kept.
    for (const auto& element : reader.at("criteria").elements()) {
        detail.criteria.push_back(JsonCoding<SmartGroupCriterion>::decode(element));
    }
    return detail;
}

orlim::Json JsonCoding<SmartGroupDetail>::encode(const SmartGroupDetail& detail) {
    // Because this starts from an empty JSON array, a detail with no criteria still encodes
    // "criteria" as [] rather than null.
    orlim::Json criteria = orlim::Json::array();
    for (const auto& criterion : detail.criteria) criteria.push_back(JsonCoding<SmartGroupCriterion>::encode(criterion));
    orlim::Json json{{"name", detail.name}, {"criteria", std::move(criteria)}};
    recordjson::put(json, "id", detail.id);
    recordjson::put(json, "description", detail.description);
    recordjson::put(json, "siteId", detail.siteId);
    return json;
}

SmartGroupMembership JsonCoding<SmartGroupMembership>::decode(const orlim::JsonReader& reader) {
    SmartGroupMembership membership;
    // Each member is a bare integer, read with int64 on the element itself.
    for (const auto& element : reader.at("members").elements()) membership.members.push_back(element.int64());
    return membership;
}

orlim::Json JsonCoding<SmartGroupMembership>::encode(const SmartGroupMembership& membership) {
    // The integer vector goes straight into the Json constructor, which gives the array form that
    // decode reads.
    return orlim::Json{{"members", membership.members}};
}

}  // namespace brevor
