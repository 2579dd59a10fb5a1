// The field-level changes of one object, in order, and how many further
// differences were left out when the list reached its limit, so a caller can
// show "300+" or "(+N more)" instead of passing a cut list off as whole.
#pragma once

#include <cstddef>
#include <vector>

#include "veltocore/reading/field_change.hpp"

namespace velto {

struct FieldChangeList {
    std::vector<FieldChange> changes;
    std::size_t omitted = 0;  // differences found beyond the limit

    bool truncated() const { return omitted > 0; }
    bool empty() const { return changes.empty() && omitted == 0; }

    friend bool operator==(const FieldChangeList&, const FieldChangeList&) = default;
};

}  // namespace velto
