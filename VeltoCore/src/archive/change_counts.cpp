/*
 * Converts six change tallies to and from a JSON object, using the field names as keys except that
 * new_ is stored as "new".
 */
#include "veltocore/archive/change_counts.hpp"

namespace velto {

orlim::Json ChangeCounts::toJson() const {
    return orlim::Json{{"total", total},         {"new", new_},       {"changed", changed},
                       {"unchanged", unchanged}, {"removed", removed}, {"failed", failed}};
}

ChangeCounts ChangeCounts::fromJson(const orlim::JsonReader& json) {
    ChangeCounts counts;
    counts.total = json.int64("total");
    counts.new_ = json.int64("new");
    counts.changed = json.int64("changed");
    counts.unchanged = json.int64("unchanged");
    counts.removed = json.int64("removed");
    counts.failed = json.int64("failed");
    return counts;
}

}  // namespace velto
