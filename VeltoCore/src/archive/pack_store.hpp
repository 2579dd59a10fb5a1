// Pack files of an instance folder: reading the indexes of a packs folder,
// listing loose objects, and writing verified objects into a new pack.
// Stateless; every operation is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/pack_index.hpp"

namespace velto {

class ObjectStore;

class PackStore final {
public:
    PackStore() = delete;

    // Where one packed object lies.
    struct Location {
        std::filesystem::path pack;
        std::int64_t offset = 0;
        std::int64_t length = 0;
        friend bool operator==(const Location&, const Location&) = default;
    };

    struct IndexFile {
        std::filesystem::path url;
        PackIndex index;
    };

    struct LooseObject {
        std::string hash;
        std::filesystem::path source;
    };

    // Every readable index of a packs folder, ascending by file name. Hidden
    // files, indexes that do not decode and indexes whose "pack" would reach
    // outside the folder are left out, and so is every index of a packs
    // folder reached through a link below its instance folder. Never throws.
    static std::vector<IndexFile> indexes(const std::filesystem::path& packsFolder);

    // The loose object files of an instance folder's store/objects, shard by
    // shard in name order; a shard reached through a link is left out. Never
    // throws.
    static std::vector<LooseObject> looseObjects(const std::filesystem::path& instanceDirectory);

    // Appends every object whose bytes hash to its name (sealed ones opened
    // with the store's cipher, or the folder's; of a name given twice, the
    // first intact copy) to store/packs/<name>.pack of
    // the store's instance folder and writes <name>.idx beside it. Both are on
    // disk (file and folder flushed) before this returns, so the caller may
    // delete the loose copies of the returned names. With `skipExisting`,
    // objects the instance folder already holds, loose or packed, as
    // ObjectStore::hasObject sees them, are left out. Returns the names written; nothing is written when none passes.
    // Sources are read only as regular files reached without a link (a FIFO
    // or device is refused, never waited on), and the pack is written only
    // into a store/packs reached without one. Throws filesystem_error naming
    // the source or folder when a source cannot be read or the pack cannot
    // be written; the temporary pack is removed then.
    static std::set<std::string> writePack(const std::vector<LooseObject>& objects, const ObjectStore& store,
                                           std::string_view name, bool skipExisting);
};

}  // namespace velto
