// The rows of an explorer window's sidebar: "Overview", "All changes" with
// its count for a backup compared with a previous one, then the backup's
// sections under the headers of their catalogue groups, each with its status
// mark. A plain value made from the open backup (or none while loading).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <veltocore/reading/backup_reader.hpp>

#include "veltomodel/explorer_pane.hpp"

namespace velto {

struct ExplorerSidebar {
    // The mark at the end of a section row.
    struct Mark {
        enum class Kind { lock, notAvailable, failed, count };
        Kind kind = Kind::count;
        std::string tooltip;      // empty for a count without dot
        bool changedDot = false;  // Kind::count: new, changed or removed items
        std::int64_t count = 0;   // Kind::count: the section's total
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    struct Row {
        ExplorerPane tag;
        std::string title;
        std::string symbol;                // "info.circle", "arrow.triangle.2.circlepath", or empty
        std::optional<std::int64_t> badge;  // "All changes" only, never 0
        std::optional<Mark> mark;          // section rows only
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Group {
        std::optional<std::string> header;  // none for the first group
        std::vector<Row> rows;
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::vector<Group> groups;

    static ExplorerSidebar of(const BackupReader* reader);
    // New, changed and removed items of every section, disabled ones too.
    static std::int64_t changeCount(const BackupManifest& manifest);
    static Mark mark(const SectionSummary& summary);
};

}  // namespace velto
