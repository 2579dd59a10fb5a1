// Reads a section index document straight from its bytes into records, with
// no JSON tree in between: the strict typed rules of orlim::JsonReader (a
// missing, null or mistyped required value fails; unknown keys are ignored;
// a repeated key counts once, with its last value) over the JSON that
// nlohmann's strict parser accepts, at any depth. Stateless; safe from any
// thread.
#pragma once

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
};

}  // namespace velto
