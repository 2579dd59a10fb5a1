// What the run panel of an instance page shows of one run, derived from the
// run's state each time the panel is drawn: the title line, the progress
// block, the skip or failure text, the finished sections, the newest note
// and which result buttons it offers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltomodel/backup_run.hpp"
#include "veltomodel/section_line.hpp"

namespace velto {

struct RunPanelContent {
    enum class Buttons { none, showResult, reports };

    static constexpr std::string_view kKeptDataNote =
        "Already fetched data is kept; the next backup continues from it.";

    std::string title;
    std::string time;  // the start, as a shortened time
    // While the run is active: the bar, the current section, the files line.
    bool showsProgress = false;
    double fraction = 0;
    std::optional<std::string> currentSection;
    std::optional<std::string> files;
    std::optional<std::string> skipReason;
    std::optional<std::string> failure;
    bool keptDataNote = false;
    // Empty when no section has finished yet.
    std::string sectionsTitle;
    std::vector<SectionLine> sections;
    std::optional<std::string> lastNote;
    Buttons buttons = Buttons::none;

    // `locale` and `timeZone` empty: the user's.
    static RunPanelContent of(const BackupRun& run, std::string_view locale = {}, std::string_view timeZone = {});
    static std::string titleOf(const BackupRun& run);
    // "Files: 1.2 MB of 3 MB"; nothing while no bytes are known.
    static std::optional<std::string> filesText(std::int64_t expected, std::int64_t done,
                                                std::string_view locale = {});

    friend bool operator==(const RunPanelContent&, const RunPanelContent&) = default;
};

}  // namespace velto
