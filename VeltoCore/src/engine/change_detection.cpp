// SectionRunner::applyDelta: change detection against the parent backup.
#include "engine/section_runner.hpp"

#include <string_view>
#include <unordered_set>

namespace velto {

namespace {

// Digest of the item's file, or nothing when the item has no file or its file has no sha256; two
// items that both lack one compare equal below.
std::optional<std::string_view> fileDigest(const IndexItem& item) {
    if (!item.file || !item.file->sha256) return std::nullopt;
    return std::string_view(*item.file->sha256);
}

// Walks both object lists in step: they must have the same count, the same variant at each
// position, and at each position a name that either matches exactly or that sameContent, when one
// is given, accepts as the same content.
bool sameObjects(const IndexItem& item, const ParentItems::Item& parent, const SectionRunner::SameContent& sameContent) {
    if (item.objects.size() != parent.objects.size()) return false;
    auto theirs = parent.objects.begin();
    for (const auto& [variant, name] : item.objects) {
        if (variant != theirs->first) return false;
        if (name != theirs->second && (!sameContent || !sameContent(name, std::string(theirs->second)))) return false;
        ++theirs;
    }
    return true;
}

}  // namespace

// Without a parent index the empty ParentItems is used, so every item comes out new and nothing is
// removed.
ChangeCounts SectionRunner::applyDelta(SectionIndex& index, const std::optional<SectionIndex>& parent,
                                       const SameContent& sameContent) {
    return applyDelta(index, parent ? ParentItems::of(parent->items) : ParentItems(), sameContent);
}

// Sorts each item by its id against the parent, then lists the parent's items that are absent as
// removed. For example, parent {a, b} and index {a with a new digest, c} give a changed, c new and
// b removed, with total 2.
ChangeCounts SectionRunner::applyDelta(SectionIndex& index, const ParentItems& parent, const SameContent& sameContent) {
    ChangeCounts counts;
    for (auto& item : index.items) {
        const std::optional<ParentItems::Item> found = parent.find(item.id);
        if (!found) {
            item.change = IndexItem::Change::new_;
            ++counts.new_;
        } else if (!sameObjects(item, *found, sameContent) || fileDigest(item) != found->fileSha256) {
            item.change = IndexItem::Change::changed;
            ++counts.changed;
        } else {
            item.change = IndexItem::Change::unchanged;
            ++counts.unchanged;
        }
    }

    // Views into the ids of index.items; they stay valid because the items are not modified after
    // this point.
    std::unordered_set<std::string_view> present;
    present.reserve(index.items.size());
    for (const auto& item : index.items) present.insert(item.id);
    std::vector<RemovedItem> removed;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const ParentItems::Item item = parent.at(i);
        if (!present.contains(item.id)) {
            removed.push_back(RemovedItem{std::string(item.id),
                                          item.name ? std::optional<std::string>(std::string(*item.name)) : std::nullopt});
        }
    }
    // Replaces any earlier removed list rather than adding to it.
    index.removed = std::move(removed);

    counts.total = static_cast<std::int64_t>(index.items.size());
    counts.removed = static_cast<std::int64_t>(index.removed.size());
    // Errors are kept apart from items, so they are counted here and not in total.
    counts.failed = static_cast<std::int64_t>(index.errors.size());
    return counts;
}

}  // namespace velto
