// SectionRunner::applyDelta: change detection against the parent backup.
#include "veltocore/engine/section_runner.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velto {

namespace {

const std::optional<std::string>& fileDigest(const IndexItem& item) {
    static const std::optional<std::string> kNone;
    return item.file ? item.file->sha256 : kNone;
}

bool sameObjects(const IndexItem& item, const IndexItem& parent, const SectionRunner::SameContent& sameContent) {
    if (item.objects == parent.objects) return true;
    if (!sameContent || item.objects.size() != parent.objects.size()) return false;
    auto theirs = parent.objects.begin();
    for (const auto& [variant, name] : item.objects) {
        if (variant != theirs->first) return false;
        if (name != theirs->second && !sameContent(name, theirs->second)) return false;
        ++theirs;
    }
    return true;
}

}  // namespace

ChangeCounts SectionRunner::applyDelta(SectionIndex& index, const std::optional<SectionIndex>& parent,
                                       const SameContent& sameContent) {
    static const std::vector<IndexItem> kNoItems;
    const std::vector<IndexItem>& parentItems = parent ? parent->items : kNoItems;

    std::unordered_map<std::string_view, const IndexItem*> byID;
    byID.reserve(parentItems.size());
    for (const auto& item : parentItems) {
        byID.emplace(item.id, &item);  // the first of several with one id wins
    }

    ChangeCounts counts;
    for (auto& item : index.items) {
        auto found = byID.find(item.id);
        if (found == byID.end()) {
            item.change = IndexItem::Change::new_;
            ++counts.new_;
        } else if (!sameObjects(item, *found->second, sameContent) || fileDigest(item) != fileDigest(*found->second)) {
            item.change = IndexItem::Change::changed;
            ++counts.changed;
        } else {
            item.change = IndexItem::Change::unchanged;
            ++counts.unchanged;
        }
    }

    std::unordered_set<std::string_view> present;
    present.reserve(index.items.size());
    for (const auto& item : index.items) present.insert(item.id);
    std::vector<RemovedItem> removed;
    for (const auto& item : parentItems) {
        if (!present.contains(item.id)) removed.push_back(RemovedItem{item.id, item.name});
    }
    index.removed = std::move(removed);

    counts.total = static_cast<std::int64_t>(index.items.size());
    counts.removed = static_cast<std::int64_t>(index.removed.size());
    counts.failed = static_cast<std::int64_t>(index.errors.size());
    return counts;
}

}  // namespace velto
