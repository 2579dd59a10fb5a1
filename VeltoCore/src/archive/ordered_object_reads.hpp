// The verifier's quick pass over a batch of objects: each read in the order
// the disk holds them and checked against its name. Loose files go shard
// folder by shard folder in inode order, each opened once from the held
// folder (no link followed, regular files only); packed objects go pack by
// pack in offset order, neighbours read together. Which objects are loose
// comes from one listing made at construction: an object already packed is
// never stored loose again, so a later loose file cannot hide a packed one.
// Internal to VeltoCore; one thread at a time.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <orlim/file_io.hpp>

#include "veltocore/archive/object_store.hpp"

namespace velto::archive {

class OrderedObjectReads {
public:
    // `store` must outlive this.
    explicit OrderedObjectReads(const ObjectStore& store);
    OrderedObjectReads(const OrderedObjectReads&) = delete;
    OrderedObjectReads& operator=(const OrderedObjectReads&) = delete;

    // Whether each of `names` read intact, in the order given. False where an
    // object is neither loose nor packed, cannot be read or reads damaged:
    // the caller settles those with the store's own read. Throws
    // orlim::Cancelled once `stop` is requested.
    std::vector<bool> intact(const std::vector<std::string>& names, const std::stop_token& stop);

private:
    struct LooseFile {
        std::array<unsigned char, 32> name;  // the object name's bytes; the first is its shard
        ino_t inode = 0;
    };
    struct Pack {
        orlim::fileio::FileDescriptor fd;
        std::int64_t size = 0;
    };

    static std::vector<LooseFile> listLooseFiles(const std::filesystem::path& instanceDirectory);
    const LooseFile* looseFile(const std::string& name) const;
    void readLoose(const std::vector<std::string>& names, std::vector<std::size_t> order, std::vector<bool>& intact,
                   const std::stop_token& stop);
    void readPacked(const std::vector<std::string>& names, const std::vector<std::size_t>& order,
                    std::vector<bool>& intact, const std::stop_token& stop);
    Pack* openPack(const std::filesystem::path& file);

    const ObjectStore& m_store;
    const std::filesystem::path m_instanceDirectory;
    const std::filesystem::path m_packsDirectory;
    const std::vector<LooseFile> m_looseFiles;  // sorted by name
    // A few packs kept open across batches; the rest opened again when needed.
    std::map<std::string, Pack> m_packs;
    std::string m_buffer;  // reused for every read
};

}  // namespace velto::archive
