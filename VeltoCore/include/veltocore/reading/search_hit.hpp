// One result of a backup's content search: the row found and up to three
// short excerpts showing where the text occurs. A plain value.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "veltocore/reading/backup_reader.hpp"

namespace velto {

struct SearchHit {
    BackupReader::Entry entry;
    std::vector<std::string> excerpts;  // in the order found

    SearchHit(BackupReader::Entry entry, std::vector<std::string> excerpts)
        : entry(std::move(entry)), excerpts(std::move(excerpts)) {}

    // The row's id: the identity of the result in lists.
    std::string id() const { return entry.id(); }

    friend bool operator==(const SearchHit& a, const SearchHit& b) {
        return a.entry.id() == b.entry.id() && a.excerpts == b.excerpts;
    }
};

}  // namespace velto

template <>
struct std::hash<velto::SearchHit> {
    std::size_t operator()(const velto::SearchHit& hit) const noexcept {
        std::size_t seed = std::hash<std::string>{}(hit.id());
        const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(hit.excerpts.size());
        for (const auto& excerpt : hit.excerpts) mix(std::hash<std::string>{}(excerpt));
        return seed;
    }
};
