// The index of one pack file: the pack's file name and where each packed
// object lies in it. A plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

struct PackIndex {
    std::int64_t formatVersion = 1;
    // "<name>.pack", relative to the folder that holds the index.
    std::string pack;
    // Object name -> [offset, length] in the pack. Readers ignore an entry
    // whose list does not hold exactly two numbers.
    std::map<std::string, std::vector<std::int64_t>> objects;

    PackIndex() = default;
    PackIndex(std::string pack, std::map<std::string, std::vector<std::int64_t>> objects);

    // Compact JSON with sorted keys and "/" escaped: the .idx file's bytes.
    std::string encode() const;

    struct Entry {
        std::string_view name;
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    // The same bytes for an index of `entries` sorted by name, written
    // without building the map (a pack may hold a few hundred thousand).
    static std::string encode(std::string_view pack, const std::vector<Entry>& entries);
    // Throws orlim::JsonError when a key is missing or has the wrong type.
    static PackIndex decode(std::string_view bytes);
    static std::optional<PackIndex> tryDecode(std::string_view bytes);

    // Whether `pack` names a pack file directly inside the index's folder
    // ("x.pack", never "../x.pack" or ".hidden.pack"); an index whose pack is
    // not is never read or touched.
    bool hasSafePackName() const;

    friend bool operator==(const PackIndex&, const PackIndex&) = default;
};

}  // namespace velto
