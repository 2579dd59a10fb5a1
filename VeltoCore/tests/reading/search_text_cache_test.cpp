// The text cache against the simplest list that keeps its rules: thousands of
// random lookups, loads that give nothing, texts too large to keep and texts
// loaded twice must leave the same entries, charges and eviction order.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "reading/search_text_cache.hpp"

namespace velto {
namespace {

// Most recently used first; evicts from the back.
class ReferenceCache {
public:
    explicit ReferenceCache(std::size_t limit) : m_limit(limit) {}

    // The text kept for `key`, now the most recently used.
    std::optional<std::string> lookup(const std::string& key) {
        const auto found = find(key);
        if (found == m_entries.end()) return std::nullopt;
        // splice relinks the node without copying it, so the iterator stored in m_where still
        // points at this entry.
        m_entries.splice(m_entries.begin(), m_entries, found);
        return found->text;
    }

    // Charges like the cache. A text whose own cost exceeds the limit is not kept, and any older
    // entry for the key stays. Otherwise the old entry is dropped, and least recently used entries
    // are evicted until the new cost fits.
    void store(const std::string& key, const std::string& text) {
        const std::size_t cost = SearchTextCache::cost(key, text);
        if (cost > m_limit) return;
        // Dropping the old entry first keeps its cost from counting twice and lets its bytes make
        // room for the new text.
        if (const auto found = find(key); found != m_entries.end()) erase(found);
        while (m_bytes + cost > m_limit && !m_entries.empty()) erase(std::prev(m_entries.end()));
        m_entries.push_front({key, text, cost});
        // push_front makes the new node begin(); list iterators stay valid through later splices
        // and the erasure of other nodes, so this map entry needs no update until the key is
        // erased.
        m_where[key] = m_entries.begin();
        m_bytes += cost;
    }

    bool contains(const std::string& key) const { return find(key) != m_entries.end(); }
    std::size_t bytes() const { return m_bytes; }
    std::size_t count() const { return m_entries.size(); }

private:
    struct Entry {
        std::string key;
        std::string text;
        std::size_t cost;
    };
    std::list<Entry>::iterator find(const std::string& key) {
        const auto found = m_where.find(key);
        return found == m_where.end() ? m_entries.end() : found->second;
    }
    // Converts the stored iterator so contains() can stay const.
    std::list<Entry>::const_iterator find(const std::string& key) const {
        const auto found = m_where.find(key);
        return found == m_where.end() ? m_entries.end() : std::list<Entry>::const_iterator(found->second);
    }
    // The cost and key are read before the node is erased, because the iterator is invalid
    // afterwards.
    void erase(std::list<Entry>::iterator entry) {
        m_bytes -= entry->cost;
        m_where.erase(entry->key);
        m_entries.erase(entry);
    }

    std::size_t m_limit;
    std::list<Entry> m_entries;
    std::unordered_map<std::string, std::list<Entry>::iterator> m_where;  // only to find entries quickly
    std::size_t m_bytes = 0;
};

// One random workload; the seed makes every failing run repeat the same operations.
struct RandomRun {
    const char* what;
    std::size_t keys;
    std::size_t limit;  // in bytes
    int operations;
    unsigned seed;
};

// Object names as the store writes them: 64 hexadecimal digits.
std::string objectName(std::size_t n) {
    char name[65];
    // The first 16 digits are n times a constant, wrapping in size_t, and the last 48 are n
    // itself, so each n gives a different 64-digit name.
    std::snprintf(name, sizeof name, "%016zx%048zx", static_cast<std::size_t>(n * 0x9e3779b97f4a7c15ULL), n);
    return name;
}

TEST(SearchTextCacheReference, RandomOperationsKeepTheSameEntriesAndOrder) {
    const RandomRun runs[] = {
        {"few keys, frequent eviction", 40, 12 * 400, 20000, 1},
        {"thousands of keys, the table grows and wraps", 5000, 1500 * 400, 40000, 2},
        {"everything fits", 3000, 1600000, 20000, 3},
    };
    for (const RandomRun& run : runs) {
        SCOPED_TRACE(run.what);
        SearchTextCache cache(run.limit);
        ReferenceCache reference(run.limit);
        std::mt19937 random(run.seed);
        std::vector<std::string> keys;
        for (std::size_t n = 0; n < run.keys; ++n) keys.push_back(objectName(n));
        // A few keys are asked for often, so hits and reordering are common.
        std::discrete_distribution<int> pick{6, 4};
        std::uniform_int_distribution<std::size_t> anyKey(0, run.keys - 1), hotKey(0, run.keys / 8);
        std::uniform_int_distribution<int> percent(0, 99), length(0, 300);

        for (int op = 0; op < run.operations; ++op) {
            const std::string& key = keys[pick(random) == 0 ? anyKey(random) : hotKey(random)];
            // kind 0 to 2 loads a text of run.limit characters, 3 to 7 loads nothing, 8 to 11
            // loads a short text after a nested load of the same key, and 12 to 99 loads a short
            // text.
            const int kind = percent(random);
            std::optional<std::string> outcome;
            if (kind >= 8) outcome = std::string(static_cast<std::size_t>(length(random)), char('a' + op % 26));
            if (kind < 3) outcome = std::string(run.limit, 'x');  // never fits
            const bool loadedTwice = kind >= 8 && kind < 12;
            const std::string other = "first of two loads";

            bool loaded = false;
            // The loader must run only on a miss. In the loaded-twice case, a nested text() call
            // for the same key stores another text first, and the outer result must then replace
            // it.
            const SearchTextCache::Text got = cache.text(key, [&] {
                loaded = true;
                if (loadedTwice) cache.text(key, [&] { return std::optional(other); });
                return outcome;
            });

            // lookup both decides hit or miss and moves the key to the front, the same reordering
            // a cache hit must make.
            if (const auto kept = reference.lookup(key)) {
                ASSERT_FALSE(loaded) << op;
                ASSERT_NE(got, nullptr) << op;
                ASSERT_EQ(*got, *kept) << op;
            } else {
                ASSERT_TRUE(loaded) << op;
                // Storing the nested text before the outer one follows the order the cache
                // receives them, so any evictions the first store causes match.
                if (loadedTwice) reference.store(key, other);
                // A text too large to keep is still returned by the call, though neither cache
                // keeps it; a loader that gives nothing yields nullptr.
                if (outcome) {
                    reference.store(key, *outcome);
                    ASSERT_NE(got, nullptr) << op;
                    ASSERT_EQ(*got, *outcome) << op;
                } else {
                    ASSERT_EQ(got, nullptr) << op;
                }
            }
            ASSERT_EQ(cache.bytes(), reference.bytes()) << op;
            ASSERT_EQ(cache.count(), reference.count()) << op;
            // Comparing membership of every key is costly, so it runs every 251st operation and
            // after the last; bytes and count are compared after each operation.
            if (op % 251 == 0 || op + 1 == run.operations) {
                for (const std::string& any : keys) ASSERT_EQ(cache.contains(any), reference.contains(any)) << op;
            }
        }
        EXPECT_LE(cache.bytes(), cache.limit());
    }
}

}  // namespace
}  // namespace velto
