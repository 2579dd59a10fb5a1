// The searchable text of stored objects, kept across searches so a repeated
// content search does not read and parse every object again. Keyed by the
// object's name in the store, so one cache serves every backup and instance
// folder of the process. Bounded in bytes (keys, texts and a fixed cost per
// entry); the least recently used texts go first. Thread-safe; the lock is
// never held while a text is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

class SearchTextCache {
public:
    using Text = std::shared_ptr<const std::string>;
    using Load = std::function<std::optional<std::string>()>;

    static constexpr std::size_t kDefaultLimit = 256 * 1024 * 1024;
    // What one entry costs beyond its key and text: its slot, its table cell,
    // the string headers and the shared text's control block, rounded up.
    static constexpr std::size_t kEntryOverhead = 160;

    explicit SearchTextCache(std::size_t limit = kDefaultLimit) : m_limit(limit) {}
    SearchTextCache(const SearchTextCache&) = delete;
    SearchTextCache& operator=(const SearchTextCache&) = delete;

    // The one cache of the process, made on first use.
    static SearchTextCache& shared();

    // The cached text of `key`; on a miss what `load` gives, stored when it
    // fits under the limit (older entries are evicted to make room). Nothing
    // when `load` gives nothing; that is not stored.
    Text text(const std::string& key, const Load& load);

    // The bytes charged for an entry of this key and text.
    static std::size_t cost(std::string_view key, std::string_view text) {
        return key.size() + text.size() + kEntryOverhead;
    }

    std::size_t limit() const { return m_limit; }
    std::size_t bytes() const;
    std::size_t count() const;
    bool contains(const std::string& key) const;

private:
    // Entries live in slots that never move while in use; the table maps
    // keys to slots by open addressing, and the slots form a list from the
    // most to the least recently used, linked by position.
    using Position = std::uint32_t;
    static constexpr Position kNone = UINT32_MAX;

    struct Slot {
        std::string key;
        Text text;
        std::size_t cost = 0;
        std::uint32_t hash = 0;
        Position newer = kNone;
        Position older = kNone;
    };
    struct Cell {
        Position slot = kNone;  // kNone: empty
        std::uint32_t hash = 0;
    };

    static std::uint32_t hashOf(std::string_view key);
    // The cell holding `key`, or kNone.
    std::size_t cellOf(std::string_view key, std::uint32_t hash) const;
    void store(const std::string& key, std::uint32_t hash, Text text);
    void insertFront(const std::string& key, std::uint32_t hash, Text text, std::size_t cost);
    void remove(std::size_t cell);
    void link(Position slot);
    void unlink(Position slot);
    void place(Position slot, std::uint32_t hash);
    void grow();

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<Position> m_freeSlots;
    std::vector<Cell> m_cells;  // a power of two in size, at most 3/4 full
    Position m_newest = kNone;
    Position m_oldest = kNone;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};

}  // namespace velto
