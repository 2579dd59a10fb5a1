// A list of the Classic API read leniently: the Classic API sends a list of
// one as a lone object, and a list may hold an entry the record cannot read.
// The list keeps every entry that reads and says whether any was lost, so a
// caller never takes a list read in part for the whole. A plain value; any
// thread.
#pragma once

#include <vector>

namespace brevor {

template <class T>
struct FlexibleArray {
    std::vector<T> wrappedValue;
    // False when an entry, or the value as a whole, could not be read.
    bool complete = true;

    // The lists, as a caller compares them.
    bool operator==(const FlexibleArray& other) const { return wrappedValue == other.wrappedValue; }
};

}  // namespace brevor
