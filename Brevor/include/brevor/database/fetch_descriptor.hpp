// What a fetch asks for: records of one type whose attributes equal given
// values (all of them), in the order of the sort descriptors. Attributes are
// named by their index in the entity. Plain values; thread-safe.
#pragma once

#include <cstddef>
#include <vector>

#include "brevor/database/model_value.hpp"

namespace brevor {

struct ModelPredicate {
    std::size_t attribute = 0;
    ModelValue value;

    template <class T>
    static ModelPredicate equals(std::size_t attribute, T value) {
        return ModelPredicate{attribute, ModelCoding<T>::encode(std::move(value))};
    }
};

struct SortDescriptor {
    enum class Comparison {
        // Values as stored: numbers by value, text by bytes.
        binary,
        // Text in the Finder's order in the user's locale, case ignored, so
        // that texts equal but for case tie and the next descriptor decides.
        localizedStandard,
    };

    std::size_t attribute = 0;
    Comparison comparison = Comparison::binary;
    bool ascending = true;
};

// Absent values sort before present ones in ascending order. Records equal
// under every descriptor keep the order of their rows, unsaved ones last.
template <class Model>
struct FetchDescriptor {
    std::vector<ModelPredicate> predicates;
    std::vector<SortDescriptor> sortBy;
};

}  // namespace brevor
