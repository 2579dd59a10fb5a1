/*
 * Reads a computer scope from JSON, an all-computers flag and four id lists, and writes it as an
 * XML scope element. Missing keys give false and empty lists, and each empty list is written as a
 * self-closing tag.
 */
#include "brevor/transport/classic_api_scope_write.hpp"

namespace brevor {

namespace {

// An absent key gives an empty list; otherwise every element is read through int64, so that reader
// decides what happens with a non-integer.
std::vector<std::int64_t> idList(const orlim::JsonReader& reader, std::string_view key) {
    std::vector<std::int64_t> ids;
    if (auto list = reader.find(key)) {
        for (const auto& element : list->elements()) {
            ids.push_back(element.int64());
        }
    }
    return ids;
}

// e.g. computers, computer and {5,7} give
// <computers><computer><id>5</id></computer><computer><id>7</id></computer></computers>; no ids
// give <computers/>.
std::string wrappedIds(std::string_view pluralTag, std::string_view singularTag, const std::vector<std::int64_t>& ids) {
    std::string out = "<";
    out += pluralTag;
    if (ids.empty()) {
        return out + "/>";
    }
    out += ">";
    for (std::int64_t id : ids) {
        out += "<";
        out += singularTag;
        out += "><id>" + std::to_string(id) + "</id></";
        out += singularTag;
        out += ">";
    }
    out += "</";
    out += pluralTag;
    return out + ">";
}

}  // namespace

ClassicAPIScopeWrite ClassicAPIScopeWrite::fromJson(const orlim::JsonReader& reader) {
    if (!reader.isObject()) {
        reader.fail("expected an object");
    }
    ClassicAPIScopeWrite scope;
    scope.allComputers = reader.optionalBoolean("allComputers").value_or(false);
    scope.computerIds = idList(reader, "computerIds");
    scope.computerGroupIds = idList(reader, "computerGroupIds");
    scope.buildingIds = idList(reader, "buildingIds");
    scope.departmentIds = idList(reader, "departmentIds");
    return scope;
}

std::string ClassicAPIScopeWrite::xmlElement() const {
    // Element order is fixed: all_computers, then computers, computer groups, buildings and
    // departments.
    std::string xml = "<scope><all_computers>";
    xml += allComputers ? "true" : "false";
    xml += "</all_computers>";
    xml += wrappedIds("computers", "computer", computerIds);
    xml += wrappedIds("computer_groups", "computer_group", computerGroupIds);
    xml += wrappedIds("buildings", "building", buildingIds);
    xml += wrappedIds("departments", "department", departmentIds);
    xml += "</scope>";
    return xml;
}

}  // namespace brevor
