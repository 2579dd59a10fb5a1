// The one-line result of a backup section, as the backup rows, the run panel
// and the simulation sheet show it: a status mark, the title and a detail
// text, with the section's message as the help text.
#pragma once

#include <string>

#include <veltocore/archive/change_counts.hpp>
#include <veltocore/archive/section_summary.hpp>

namespace velto {

struct SectionLine {
    // The colour of a status mark; the views map it to their palette.
    enum class Tone { green, orange, red, secondary };

    std::string id;
    std::string symbol;  // "checkmark.circle", "lock.circle", …
    Tone tone = Tone::green;
    std::string title;
    std::string detail;
    std::string helpText;  // the summary's message, empty without one

    static SectionLine of(const SectionSummary& summary);
    // "12 · +2 new · 1 changed · −3 removed · 1 failed", zero parts left out
    // except the total.
    static std::string countsText(const ChangeCounts& counts);

    friend bool operator==(const SectionLine&, const SectionLine&) = default;
};

}  // namespace velto
