// The readable page of one backed-up object: its title and kind, labelled
// facts, titled lists and texts, an outline of every stored field, the
// field-level changes since the previous backup and its package file. Plain
// values, safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "veltocore/archive/file_ref.hpp"
#include "veltocore/reading/field_change_list.hpp"

namespace velto {

struct ObjectDescription {
    struct Fact {
        std::string label;
        std::string value;
        friend bool operator==(const Fact&, const Fact&) = default;
    };

    // `title` ends with the entry count: "Groups (3)". At least one entry.
    struct List {
        std::string title;
        std::vector<std::string> entries;
        friend bool operator==(const List&, const List&) = default;
    };

    // `isCode`: show verbatim in a fixed-width block.
    struct Text {
        std::string title;
        std::string text;
        bool isCode = false;
        friend bool operator==(const Text&, const Text&) = default;
    };

    // `id` is the node's key path ("classic.general.name", "pro.groups[0]"),
    // unique within one description. `children` is absent for a leaf and
    // present, possibly empty, for a map or an array.
    struct OutlineNode {
        std::string id;
        std::string label;
        std::optional<std::string> value;
        std::optional<std::vector<OutlineNode>> children;
        friend bool operator==(const OutlineNode&, const OutlineNode&) = default;
    };

    std::string title;
    std::string kind;  // the section's catalogue title, or its id when unknown
    std::vector<Fact> facts;
    std::vector<List> lists;
    std::vector<Text> texts;
    std::vector<OutlineNode> outline;
    FieldChangeList changes;  // empty from the describer; the reader fills it
    std::optional<FileRef> file;

    friend bool operator==(const ObjectDescription&, const ObjectDescription&) = default;
};

}  // namespace velto
