/*
 * Turns a decoded ClassicScope into the target ids the Classic API write takes, refusing a scope
 * with any list read only in part.
 */
#include "brevor/policies/classic_scope.hpp"

namespace brevor {

namespace {

// Keeps the targets' order and any repeated ids.
std::vector<std::int64_t> idsOf(const std::vector<PolicyScopeTarget>& targets) {
    std::vector<std::int64_t> ids;
    ids.reserve(targets.size());
    for (const auto& target : targets) ids.push_back(target.id);
    return ids;
}

}  // namespace

ClassicAPIScopeWrite ClassicScope::scopeWrite() const {
    if (!readCompletely) throw IncompleteScopeError();
    return ClassicAPIScopeWrite{allComputers, idsOf(computers), idsOf(computerGroups), idsOf(buildings),
                                idsOf(departments)};
}

}  // namespace brevor
