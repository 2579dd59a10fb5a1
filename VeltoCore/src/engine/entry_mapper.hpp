// What the package-files section needs of the section runner: its entries
// read with bounded concurrency, each new item journalled and each failed
// read turned into an item error, as every section's are. mapEntries calls
// `read` from worker threads.
#pragma once

#include <functional>
#include <stop_token>
#include <vector>

#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/item_error.hpp"
#include "engine/list_entry.hpp"

namespace velto {

class EntryMapper {
public:
    // Reads one entry into its item; called from worker threads, at most
    // `width` at once. Throws what the read failed with.
    using ReadEntry = std::function<IndexItem(const ListEntry&, std::stop_token)>;

    struct Mapped {
        std::vector<IndexItem> items;   // in entry order, the first of one id only
        std::vector<ItemError> errors;  // in entry order
    };

    // Reads every entry with at most `width` reads in flight (below 1: one),
    // reusing the items an interrupted attempt journalled. Throws
    // orlim::Cancelled when a read is cancelled, after the other reads have
    // stopped.
    virtual Mapped mapEntries(const std::vector<ListEntry>& entries, int width, const ReadEntry& read,
                              std::stop_token stop) const = 0;

protected:
    ~EntryMapper() = default;
};

}  // namespace velto
