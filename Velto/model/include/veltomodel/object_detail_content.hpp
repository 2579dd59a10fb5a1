// What the object detail pane shows for one row, worked out in full from the
// reader's description and export list so the view only renders it: the
// header line, the error line, the changes, facts, capped lists, text blocks
// with their Copy titles, the outline (children built when a row is opened)
// and the export choices. A plain value, safe to hand between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reading/object_description.hpp>
#include <veltocore/reading/object_export.hpp>

namespace velto {

struct ObjectDetailContent {
    // Rows a list shows before the "… and <n> more" line.
    static constexpr std::size_t kListLimit = 500;
    // Shown where a side of a change or a leaf has no value.
    static constexpr const char* kNoValue = "\u2014";
    // Lines an outline leaf's value shows, and each side of a change.
    static constexpr std::size_t kLeafLines = 6;
    static constexpr std::size_t kChangeLines = 4;
    // Bytes of one shown line: a longer line wraps on into the next.
    static constexpr std::size_t kLineBytes = 240;

    struct Header {
        std::string title;
        std::string subtitle;  // "<kind> · ID <item id>"
        BackupReader::ChangeKind change = BackupReader::ChangeKind::unchanged;
        std::string changeText;  // "Removed since the previous backup", "Not readable", "New"…
    };
    struct Change {
        std::string path;
        std::string oldText;  // kNoValue when the field was added
        std::string newText;  // kNoValue when the field was removed
        bool oldStruck = false;  // only a present old value is struck through
    };
    struct List {
        std::string title;
        std::vector<std::string> entries;  // at most kListLimit
        std::optional<std::string> more;   // "… and <n> more"
    };
    struct Text {
        std::string title;
        std::shared_ptr<const std::string> text;  // may be megabytes: shared, never copied
        bool isCode = false;
        std::string copyTitle;  // "Copy <title in lower case>"
    };
    // One row of one level of the outline.
    struct OutlineRow {
        std::string id;
        std::string label;
        // An openable row's value may be absent; a leaf always shows one.
        std::optional<std::string> value;
        bool openable = false;
        // The node itself, so its children can be built when it is opened.
        std::shared_ptr<const std::vector<ObjectDescription::OutlineNode>> level;
        std::size_t index = 0;
    };
    struct ExportChoice {
        std::string menuText;  // the title followed by "…"
        ObjectExport offer;
        bool downloads = false;  // a package file the backup lacks
    };

    Header header;
    std::optional<std::string> error;
    std::vector<Change> changes;
    std::optional<std::string> changesMore;  // differences beyond the reader's limit
    std::vector<ObjectDescription::Fact> facts;
    std::vector<List> lists;
    std::vector<Text> texts;
    std::vector<OutlineRow> outline;
    std::vector<ExportChoice> exports;
    bool canShowJSON = false;  // the item has stored objects

    // Describes the row and lists its exports through the reader: blocking,
    // for a background thread. Never throws for an unreadable object; throws
    // orlim::Cancelled between its steps once `stop` is requested.
    static ObjectDetailContent load(const BackupReader& reader, const BackupReader::Entry& entry,
                                    std::stop_token stop = {});
    static ObjectDetailContent make(const BackupReader::Entry& entry, ObjectDescription description,
                                    std::vector<ObjectExport> exports);

    static Header makeHeader(const BackupReader::Entry& entry, const ObjectDescription& description);
    static List makeList(const ObjectDescription::List& list);
    // The first `lines` lines of `text` (a line longer than kLineBytes counts
    // as one line per kLineBytes), followed by "…" when anything was left
    // out. Reads no further than it keeps, so a cell costs the same for a
    // 20 MB script as for a short value.
    static std::string limited(std::string_view text, std::size_t lines);
    // "… and <n> more"; counts are plain digits.
    static std::string moreLine(std::size_t count);
    static std::vector<OutlineRow> outlineRows(
        std::shared_ptr<const std::vector<ObjectDescription::OutlineNode>> level);
    // The rows under an openable row; empty for a leaf.
    static std::vector<OutlineRow> children(const OutlineRow& row);
};

}  // namespace velto
