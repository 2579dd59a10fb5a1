// Reads one section of a backup run and turns it into the section's index and
// summary. Change detection against the parent backup lives here as a static
// operation; it touches only its arguments and is safe from any thread.
#pragma once

#include <optional>

#include "veltocore/archive/change_counts.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto {

class SectionRunner {
public:
    // Marks every item of `index` new, changed or unchanged against the
    // parent's item of the same id (the first one when the parent repeats an
    // id), replaces `index.removed` with the parent's items whose id is gone,
    // in the parent's order, and returns the section's counts (`failed` =
    // the index's errors). Equal object names mean equal content, so only the
    // objects map and the package file's SHA-256 decide. Never fails.
    static ChangeCounts applyDelta(SectionIndex& index, const std::optional<SectionIndex>& parent);
};

}  // namespace velto
