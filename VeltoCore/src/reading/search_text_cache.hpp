// The searchable text of stored objects, kept across searches so a repeated
// content search does not read and parse every object again. Keyed by the
// object's name in the store, so one cache serves every backup and instance
// folder of the process. Bounded in bytes (keys, texts and a fixed cost per
// entry); the least recently used texts go first. Thread-safe; the lock is
// never held while a text is loaded.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velto {

class SearchTextCache {
public:
    using Text = std::shared_ptr<const std::string>;
    using Load = std::function<std::optional<std::string>()>;

    static constexpr std::size_t kDefaultLimit = 256 * 1024 * 1024;
    // What one entry costs beyond its key and text: list and map nodes,
    // string headers and the shared text's control block.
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
    struct Slot {
        Text text;
        std::size_t cost = 0;
        std::list<std::string>::iterator recent;
    };

    void store(const std::string& key, Text text);

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::list<std::string> m_recent;  // most recently used first
    std::unordered_map<std::string, Slot> m_slots;
    std::size_t m_bytes = 0;
};

}  // namespace velto
