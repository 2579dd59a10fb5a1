// One membership criterion of a smart group declared by a playbook, holding
// only what its author declared. A value; safe to share once built.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "brevor/groups/smart_group.hpp"

namespace brevor {

struct PlaybookSmartGroupCriterion {
    using AndOr = SmartGroupCriterion::AndOr;

    PlaybookSmartGroupCriterion(std::string field, std::string searchType, std::string value,
                                std::optional<AndOr> andOr = std::nullopt,
                                std::optional<bool> openingParen = std::nullopt,
                                std::optional<bool> closingParen = std::nullopt)
        : field(std::move(field)),
          searchType(std::move(searchType)),
          value(std::move(value)),
          andOr(andOr),
          openingParen(openingParen),
          closingParen(closingParen) {}

    std::string field;       // the inventory field tested
    std::string searchType;  // the comparison, as Jamf Pro names it
    std::string value;
    std::optional<AndOr> andOr;  // how it joins the criterion before it
    std::optional<bool> openingParen;
    std::optional<bool> closingParen;

    bool operator==(const PlaybookSmartGroupCriterion&) const = default;
};

}  // namespace brevor

template <>
struct std::hash<brevor::PlaybookSmartGroupCriterion> {
    std::size_t operator()(const brevor::PlaybookSmartGroupCriterion& value) const noexcept;
};
