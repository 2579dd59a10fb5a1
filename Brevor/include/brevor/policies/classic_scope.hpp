// The scope of a Classic API policy or configuration profile as read, and the
// small records the Classic API names things by. Plain values; any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "brevor/transport/classic_api_scope_write.hpp"

namespace brevor {

// An id with a name: a list entry, a category, a site, a scope target.
struct ClassicReference {
    std::int64_t id = 0;
    std::string name;

    bool operator==(const ClassicReference&) const = default;
};

using PolicySummary = ClassicReference;
using PolicyCategory = ClassicReference;
using PolicySite = ClassicReference;
using PolicyScopeTarget = ClassicReference;

// Thrown instead of building a write from a scope read in part: sending it
// would remove from the server every target that could not be read.
class IncompleteScopeError : public std::runtime_error {
public:
    IncompleteScopeError()
        : std::runtime_error("The scope was read incompletely from Jamf Pro; writing it back would drop targets") {}
};

struct ClassicScope {
    bool allComputers = false;
    std::vector<PolicyScopeTarget> computers;
    std::vector<PolicyScopeTarget> computerGroups;
    std::vector<PolicyScopeTarget> buildings;
    std::vector<PolicyScopeTarget> departments;
    // False when a list held an entry that could not be read (it is left
    // out) or was not a list at all: the lists are then only part of the scope.
    // The JSON form then carries "read_completely": false, so a scope written
    // out and read back never passes for whole.
    bool readCompletely = true;

    // The same scope as a write. Throws IncompleteScopeError unless read completely.
    ClassicAPIScopeWrite scopeWrite() const;

    bool operator==(const ClassicScope&) const = default;
};

using PolicyScope = ClassicScope;

}  // namespace brevor
