// Reads a section index document straight from its bytes into records, with
// no JSON tree in between: the strict typed rules of orlim::JsonReader (a
// missing, null or mistyped required value fails; unknown keys are ignored;
// a repeated key counts once, with its last value) over the JSON that
// nlohmann's strict parser accepts, at any depth. Stateless; safe from any
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto {

class IndexReader final {
public:
    IndexReader() = delete;

    // The whole index. Throws orlim::JsonError for malformed JSON and for
    // anything SectionIndex::fromJson refuses.
    static SectionIndex decode(std::string_view bytes);

    // The first item whose id is `id`, the document being checked whole as
    // decode checks it; nothing when no item has that id. Only that item is
    // built. Throws what decode throws.
    static std::optional<IndexItem> findItem(std::string_view bytes, std::string_view id);

    // Each item in the document's order, handed over as soon as it is read,
    // so that no list of them is built. `onItemsStart` runs when an "items"
    // list begins: a repeated key starts the list again. Checks the document
    // whole as decode does and throws what it throws, possibly after some
    // items were handed over.
    static void forEachItem(std::string_view bytes, const std::function<void()>& onItemsStart,
                            const std::function<void(IndexItem&&)>& onItem);
};

}  // namespace velto
