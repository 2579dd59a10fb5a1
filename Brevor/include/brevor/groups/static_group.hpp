// The static computer groups of the Jamf Pro API: the list element and its
// page, the full group and the body of a create or update. Plain values; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brevor/services/href_response.hpp"
#include "brevor/services/list_page.hpp"

namespace brevor {

struct StaticGroupSummary {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> siteId;
    std::int64_t count = 0;

    bool operator==(const StaticGroupSummary&) const = default;
};

using StaticGroupSummaryPage = ListPage<StaticGroupSummary>;

struct StaticGroupDetail {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> siteId;
    // Member computer ids in decimal; absent when the reply had none, which
    // is not the same as an empty group.
    std::optional<std::vector<std::string>> assignments;

    bool operator==(const StaticGroupDetail&) const = default;
};

// The body of a create or a full-replace update.
struct StaticGroupWrite {
    StaticGroupWrite(std::string name, std::optional<std::string> description, std::optional<std::string> siteId,
                     std::vector<std::string> assignments);

    // The group as read, to be changed and sent back. A detail read without
    // "assignments" gives a write whose membership is unknown; sending it is
    // refused, since a full replace would empty the group.
    static StaticGroupWrite fromDetail(const StaticGroupDetail& detail);

    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> siteId;
    // The complete membership; absent only when it is not known (fromDetail).
    std::optional<std::vector<std::string>> assignments;
};

// "href" may be missing: the group exists all the same.
using StaticGroupCreateResult = HrefResponse;

}  // namespace brevor
