// What the simulation sheet shows of one simulation outcome, derived each
// time the sheet is built: whether a backup would succeed, the description,
// the figures, the sections that need attention and which report buttons it
// offers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltomodel/backup_run.hpp"
#include "veltomodel/section_line.hpp"

namespace velto {

struct SimulationSheetContent {
    bool wouldSucceed = true;
    std::string headline;
    std::string symbol;
    SectionLine::Tone tone = SectionLine::Tone::green;
    std::string description;
    // Label and value, in the order shown.
    std::vector<std::pair<std::string, std::string>> figures;
    // Not permitted first, then failed, each in manifest order.
    std::vector<SectionLine> needsAttention;
    bool hasReport = false;
    bool hasSecurityReport = false;

    // `locale` and `timeZone` empty: the user's.
    static SimulationSheetContent of(const BackupRun::SimulationOutcome& outcome, std::string_view locale = {},
                                     std::string_view timeZone = {});
};

}  // namespace velto
