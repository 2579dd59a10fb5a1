// One finished item of a running backup as the journal records it: the
// item's section and its index record. A plain value.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <orlim/json.hpp>

#include "veltocore/archive/file_ref.hpp"
#include "veltocore/archive/index_item.hpp"

namespace velto {

struct JournalEntry {
    std::string section;
    IndexItem item;

    JournalEntry() = default;
    JournalEntry(std::string section, IndexItem item) : section(std::move(section)), item(std::move(item)) {}

    const std::map<std::string, std::string>& objects() const { return item.objects; }
    const BoxedOptional<FileRef>& file() const { return item.file; }

    // {"item": …, "section": …}
    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static JournalEntry fromJson(const orlim::JsonReader& json);

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

}  // namespace velto
