// The overview of an open backup, from its manifest alone (never sealed):
// a notice when it is locked, the "Backup" facts, the sections that need
// attention and the two report buttons, disabled while locked. A plain
// value, made each time the pane is shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <veltocore/reading/backup_reader.hpp>

namespace velto {

struct ExplorerOverview {
    struct Fact {
        std::string label;
        std::string value;
        friend bool operator==(const Fact&, const Fact&) = default;
    };
    // One section line: status icon, title, detail, the message as help.
    struct SectionLine {
        enum class Colour { green, orange, secondary, red };
        std::string symbol;
        Colour colour = Colour::green;
        std::string title;
        std::string detail;
        std::string help;
        friend bool operator==(const SectionLine&, const SectionLine&) = default;
    };
    struct ReportButton {
        std::string title;
        std::string file;
        bool enabled = true;
        friend bool operator==(const ReportButton&, const ReportButton&) = default;
    };

    static constexpr std::string_view kLockedNotice =
        "This backup is encrypted, and the organisation key is not installed on this Mac. Only the summary below is "
        "readable.";

    bool locked = false;  // the notice above everything, "lock.fill"
    std::vector<Fact> backup;
    std::vector<SectionLine> needsAttention;  // no header when empty
    std::vector<ReportButton> reports;

    // `locked`: the caller's lock test (encrypted and no key here).
    static ExplorerOverview of(const BackupManifest& manifest, bool locked, std::string_view locale,
                               std::string_view timeZone);
    static SectionLine line(const SectionSummary& summary);
};

}  // namespace velto
