// The scope of a Classic API policy or configuration-profile write, rendered as
// the one-line <scope> element of the request body. A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <orlim/json.hpp>

namespace brevor {

struct ClassicAPIScopeWrite {
    bool allComputers = false;
    std::vector<std::int64_t> computerIds;
    std::vector<std::int64_t> computerGroupIds;
    std::vector<std::int64_t> buildingIds;
    std::vector<std::int64_t> departmentIds;

    // From {"allComputers": ..., "computerIds": [...], ...}: a missing or null
    // key gives false or an empty list; a key of the wrong type throws
    // orlim::JsonError, keys read in field order.
    static ClassicAPIScopeWrite fromJson(const orlim::JsonReader& reader);

    // <scope><all_computers>..</all_computers><computers>..</computers>
    // <computer_groups>..</computer_groups><buildings>..</buildings>
    // <departments>..</departments></scope> on one line; an empty list is
    // written as an empty element, ids unchanged and in order.
    std::string xmlElement() const;

    bool operator==(const ClassicAPIScopeWrite&) const = default;
};

}  // namespace brevor
