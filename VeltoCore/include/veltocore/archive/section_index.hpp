// The whole content of one section index file, sections/<section ID>.json:
// the request paths used, every stored item, the parent backup's items that
// are gone and the items that could not be read. A plain value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/item_error.hpp"
#include "veltocore/archive/removed_item.hpp"

namespace velto {

struct SectionIndex {
    std::string sectionID;
    std::string title;
    // Request paths relative to the server's URL; "{id}" stands for an item's id.
    std::map<std::string, std::string> sources;
    std::vector<IndexItem> items;
    std::vector<RemovedItem> removed;
    std::vector<ItemError> errors;

    // Empty maps and lists are written as {} and [].
    orlim::Json toJson() const;
    // Throws orlim::JsonError; one bad item fails the whole index, and so does
    // a section ID that could name something outside the sections folder.
    static SectionIndex fromJson(const orlim::JsonReader& json);

    // The bytes of BackupFormat::encode(toJson()), written item by item: an
    // index of many thousand items never stands as one parsed document.
    std::string encode() const;
    // What fromJson gives for the document in `bytes`, read item by item for
    // the same reason. Throws orlim::JsonError, for malformed JSON too.
    static SectionIndex decode(std::string_view bytes);
    // The first item whose id is `id` in the document in `bytes`, which is
    // checked whole as decode checks it, though only that item is built;
    // nothing when no item has that id. Throws what decode throws.
    static std::optional<IndexItem> findItem(std::string_view bytes, std::string_view id);

    friend bool operator==(const SectionIndex&, const SectionIndex&) = default;
};

}  // namespace velto
