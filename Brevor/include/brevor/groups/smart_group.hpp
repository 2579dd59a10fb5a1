// The smart computer groups of the Jamf Pro API: a criterion, the list element
// and its page, the full group and the membership reply. Plain values; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevor/services/href_response.hpp"
#include "brevor/services/list_page.hpp"

namespace brevor {

struct SmartGroupCriterion {
    enum class AndOr { and_, or_ };
    // "and", "or"; the lookup is exact and case-sensitive.
    static std::string_view rawValue(AndOr andOr);
    static std::optional<AndOr> andOrFromRawValue(std::string_view text);

    std::string name;
    std::int64_t priority = 0;
    AndOr andOr = AndOr::and_;
    std::string searchType;
    std::string value;
    // Absent when the server sent none; absent is not false.
    std::optional<bool> openingParen;
    std::optional<bool> closingParen;

    bool operator==(const SmartGroupCriterion&) const = default;
};

struct SmartGroupSummary {
    std::string id;
    std::optional<std::string> siteId;
    std::string name;
    std::optional<std::string> description;
    std::int64_t membershipCount = 0;

    bool operator==(const SmartGroupSummary&) const = default;
};

using SmartGroupSummaryPage = ListPage<SmartGroupSummary>;

struct SmartGroupDetail {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> siteId;
    std::vector<SmartGroupCriterion> criteria;

    bool operator==(const SmartGroupDetail&) const = default;
};

// "href" may be missing: the group exists all the same.
using SmartGroupCreateResult = HrefResponse;

struct SmartGroupMembership {
    std::vector<std::int64_t> members;  // order and duplicates as sent
};

}  // namespace brevor
