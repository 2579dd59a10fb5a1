// What the middle column of an explorer window shows for the model's state:
// whether the filter bar and the section filter are there, which one of
// progress, a placeholder or the list fills it, whether rows name their
// section, and the "Export All…" button of a section pane. A plain value,
// made anew whenever the state changes.
#pragma once

#include <optional>
#include <string>

#include "veltomodel/explorer_model.hpp"

namespace velto {

struct ExplorerColumn {
    enum class Content { progress, chooseSection, encrypted, list, noMatches, nothingHere };
    struct Placeholder {
        std::string title;
        std::string symbol;
        std::string description;  // may be empty
        friend bool operator==(const Placeholder&, const Placeholder&) = default;
    };
    struct ExportAll {
        std::string sectionID;
        std::string help;
        friend bool operator==(const ExportAll&, const ExportAll&) = default;
    };

    bool filterBar = false;
    bool sectionFilter = false;
    Content content = Content::chooseSection;
    // Content::progress: a bar with its text when the total is known, else
    // an indeterminate indicator alone.
    std::optional<ExplorerProgress> determinate;
    std::string progressText;  // "Searching 3 of 40 objects…"
    std::optional<Placeholder> placeholder;
    bool showSection = false;
    std::optional<ExportAll> exportAll;

    static ExplorerColumn of(const ExplorerModel& model);
    // The help text of "Export All…" for a section.
    static std::string exportHelp(const std::string& sectionID);
};

}  // namespace velto
