// The process-wide lookup of packed objects: per packs folder, where each
// object lies, rescanned at most once per second. Thread-safe; the lock is
// held only around the map, never across file input or output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <orlim/clock.hpp>

#include "archive/pack_store.hpp"

namespace velto {

class PackCache final {
public:
    // `clock` decides when a folder is due for a rescan and must outlive the
    // cache.
    explicit PackCache(const orlim::Clock& clock = orlim::SystemClock::instance());
    PackCache(const PackCache&) = delete;
    PackCache& operator=(const PackCache&) = delete;

    // The one cache of the process, on the system clock.
    static PackCache& shared();

    // Every operation takes the packs folder itself (<instance>/store/packs).
    // Rescans it when the last scan is more than a second old, then answers
    // from memory.
    std::optional<PackStore::Location> location(std::string_view name, const std::filesystem::path& packsFolder);
    // The object's stored bytes (sealed ones stay sealed), read with pread
    // after checking the range against the pack's current size; nothing when
    // no pack holds the name, the pack cannot be read or the range lies
    // outside it (a truncated pack).
    std::optional<std::string> data(std::string_view name, const std::filesystem::path& packsFolder);
    // Forgets the folder, so the next lookup scans it afresh.
    void invalidate(const std::filesystem::path& packsFolder);

private:
    struct Slot {
        std::uint32_t pack = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    struct Entry {
        std::set<std::string> names;
        std::vector<std::filesystem::path> packs;
        std::unordered_map<std::string, Slot> locations;
        orlim::SysTime checked;
    };

    static std::string keyOf(const std::filesystem::path& packsFolder);
    void refreshIfNeeded(const std::string& key, const std::filesystem::path& packsFolder, orlim::SysTime now);
    std::optional<PackStore::Location> find(const std::string& key, std::string_view name) const;

    const orlim::Clock& m_clock;
    // Lookups, the hot path of every stored object's existence test, share
    // it; scans replace an entry alone.
    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace velto
