/*
 * Maps CriterionAndOr to the texts "and" and "or" and back. Parsing is exact and case-sensitive,
 * and any other text gives nullopt.
 */
#include "brevor/playbooks/criterion_and_or.hpp"

#include "playbooks/enum_texts.hpp"

namespace brevor::jamf_model {
namespace {

constexpr EnumTexts<CriterionAndOr, 2> kAndOr{{{{CriterionAndOr::and_, "and"}, {CriterionAndOr::or_, "or"}}}};

}  // namespace

std::string_view rawValue(CriterionAndOr value) { return kAndOr.text(value); }

std::optional<CriterionAndOr> criterionAndOrFromRawValue(std::string_view text) { return kAndOr.parse(text); }

}  // namespace brevor::jamf_model
