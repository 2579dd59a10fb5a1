// How a smart group criterion joins the one before it, stored as its exact,
// case-sensitive text "and" or "or". It stands in for the enumeration of the
// typed smart group criterion until that record exists, and is then to become
// an alias of it. A value; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace brevor::jamf_model {

enum class CriterionAndOr { and_, or_ };

std::string_view rawValue(CriterionAndOr value);
// Nothing for any text but "and" and "or".
std::optional<CriterionAndOr> criterionAndOrFromRawValue(std::string_view text);

}  // namespace brevor::jamf_model
