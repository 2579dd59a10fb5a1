/*
 * Turns declared smart-group criteria into resolved ones, numbering each by its position from 0
 * and using "and" where no joiner was declared. Absent criteria give an empty list.
 */
#include "brevor/playbooks/playbook_smart_group.hpp"

namespace brevor {

std::vector<SmartGroupCriterion> PlaybookSmartGroup::resolvedCriteria() const {
    std::vector<SmartGroupCriterion> resolved;
    if (!criteria) return resolved;
    resolved.reserve(criteria->size());
    for (const auto& declared : *criteria) {
        // resolved.size() read before the push is the index of this criterion: 0, 1, 2 and so on.
        resolved.push_back(SmartGroupCriterion{declared.field, static_cast<std::int64_t>(resolved.size()),
                                               declared.andOr.value_or(SmartGroupCriterion::AndOr::and_),
                                               declared.searchType, declared.value, declared.openingParen,
                                               declared.closingParen});
    }
    return resolved;
}

}  // namespace brevor
