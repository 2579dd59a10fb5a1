// How a failed expectation prints a FieldChange.
#pragma once

#include <ostream>

#include "veltocore/reading/field_change.hpp"

namespace velto {

inline void PrintTo(const FieldChange& change, std::ostream* out) {
    *out << "{" << change.path << ": " << change.old.value_or("∅") << " → " << change.new_.value_or("∅") << "}";
}

}  // namespace velto
