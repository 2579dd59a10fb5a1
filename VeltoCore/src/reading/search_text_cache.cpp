/*
 * Caches loaded texts by key under a byte limit and evicts the least recently used first. Entries
 * sit in slots that are reused through a free list. An open-addressed table of cells (linear
 * probing, power-of-two size) maps each key's hash to its slot. A list linked through the slots'
 * newer and older positions orders them by use. text() looks up under m_mutex, releases it to call
 * the loader, then store() locks again to evict from the oldest end and insert at the newest; the
 * other helpers run only inside these and the accessors, with the lock held.
 */
#include "reading/search_text_cache.hpp"

namespace velto {

namespace {

// No cell has index SIZE_MAX, so cellOf returns it for a miss, while kNone marks an empty cell or
// a missing link.
constexpr std::size_t kNoCell = SIZE_MAX;
// Table size on the first grow, doubled after that, so the size stays a power of two and `hash &
// mask` picks a cell.
constexpr std::size_t kFirstCells = 64;

}  // namespace

SearchTextCache& SearchTextCache::shared() {
    static SearchTextCache cache;
    return cache;
}

// Folds the upper bits of the size_t hash into the 32 bits each cell keeps.
std::uint32_t SearchTextCache::hashOf(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

SearchTextCache::Text SearchTextCache::text(const std::string& key, const Load& load) {
    const std::uint32_t hash = hashOf(key);
    {
        const std::lock_guard lock(m_mutex);
        if (const std::size_t cell = cellOf(key, hash); cell != kNoCell) {
            const Position slot = m_cells[cell].slot;
            // A hit moves the entry to the newest end; the shared text stays valid for the caller
            // even if the entry is evicted later.
            if (slot != m_newest) {
                unlink(slot);
                link(slot);
            }
            return m_slots[slot].text;
        }
    }
    // The lock is not held here, so two threads missing one key may both load it; store() then
    // keeps the later text.
    std::optional<std::string> loaded = load();
    if (!loaded) {
        return nullptr;
    }
    auto text = std::make_shared<const std::string>(std::move(*loaded));
    // The text is returned even when store() declines it for exceeding the whole limit.
    store(key, hash, text);
    return text;
}

void SearchTextCache::store(const std::string& key, std::uint32_t hash, Text text) {
    const std::size_t needed = cost(key, *text);
    if (needed > m_limit) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (const std::size_t cell = cellOf(key, hash); cell != kNoCell) {
        // Loaded twice at once: the entry is charged once, for its new text.
        remove(cell);
    }
    // With limit 1000, 900 charged and 300 needed, the oldest entries go until at most 700 remain.
    while (m_bytes + needed > m_limit && m_oldest != kNone) {
        const Slot& oldest = m_slots[m_oldest];
        remove(cellOf(oldest.key, oldest.hash));
    }
    insertFront(key, hash, std::move(text), needed);
}

std::size_t SearchTextCache::cellOf(std::string_view key, std::uint32_t hash) const {
    if (m_cells.empty()) {
        return kNoCell;
    }
    const std::size_t mask = m_cells.size() - 1;
    // The table is never full, so every probe meets an empty cell.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Cell& cell = m_cells[i];
        if (cell.slot == kNone) {
            return kNoCell;
        }
        if (cell.hash == hash && m_slots[cell.slot].key == key) {
            return i;
        }
    }
}

void SearchTextCache::insertFront(const std::string& key, std::uint32_t hash, Text text, std::size_t cost) {
    // Keeps the table at most three quarters full: with 64 cells the 49th entry gives 196 > 192
    // and doubles it to 128; an empty table grows to kFirstCells.
    if ((m_count + 1) * 4 > m_cells.size() * 3) {
        grow();
    }
    Position slot;
    // Freed slots are reused before m_slots grows, so the positions held in cells and links stay
    // valid.
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = static_cast<Position>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& entry = m_slots[slot];
    entry.key = key;
    entry.text = std::move(text);
    entry.cost = cost;
    entry.hash = hash;
    link(slot);
    place(slot, hash);
    ++m_count;
    m_bytes += cost;
}

void SearchTextCache::remove(std::size_t cell) {
    const Position slot = m_cells[cell].slot;
    unlink(slot);
    Slot& entry = m_slots[slot];
    m_bytes -= entry.cost;
    --m_count;
    // The key and text are dropped now rather than when the slot is reused.
    entry.key = std::string();
    entry.text.reset();
    m_freeSlots.push_back(slot);

    // Cells after the hole move up into it unless their home lies between
    // the hole and them, so no probe meets an empty cell before its key
    // (linear probing's deletion without tombstones).
    const std::size_t mask = m_cells.size() - 1;
    std::size_t hole = cell;
    for (std::size_t next = (hole + 1) & mask; m_cells[next].slot != kNone; next = (next + 1) & mask) {
        const std::size_t home = m_cells[next].hash & mask;
        // With mask 63, hole 10 and next 12, a cell whose home is 9 moves up (3 >= 2), while one
        // whose home is 11 stays (1 < 2), because moving it above its home would hide it.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            m_cells[hole] = m_cells[next];
            hole = next;
        }
    }
    m_cells[hole] = Cell{};
}

void SearchTextCache::link(Position slot) {
    Slot& entry = m_slots[slot];
    entry.newer = kNone;
    entry.older = m_newest;
    if (m_newest != kNone) {
        m_slots[m_newest].newer = slot;
    } else {
        m_oldest = slot;
    }
    m_newest = slot;
}

// Joins the slot's neighbours and moves m_newest or m_oldest when the slot was at an end.
void SearchTextCache::unlink(Position slot) {
    Slot& entry = m_slots[slot];
    if (entry.newer != kNone) {
        m_slots[entry.newer].older = entry.older;
    } else {
        m_newest = entry.older;
    }
    if (entry.older != kNone) {
        m_slots[entry.older].newer = entry.newer;
    } else {
        m_oldest = entry.newer;
    }
    entry.newer = kNone;
    entry.older = kNone;
}

void SearchTextCache::place(Position slot, std::uint32_t hash) {
    const std::size_t mask = m_cells.size() - 1;
    std::size_t i = hash & mask;
    while (m_cells[i].slot != kNone) {
        i = (i + 1) & mask;
    }
    m_cells[i] = Cell{slot, hash};
}

// Slots do not move and keys are not hashed again; each cell is placed again by its stored hash.
void SearchTextCache::grow() {
    std::vector<Cell> old = std::move(m_cells);
    m_cells.assign(old.empty() ? kFirstCells : old.size() * 2, Cell{});
    for (const Cell& cell : old) {
        if (cell.slot != kNone) {
            place(cell.slot, cell.hash);
        }
    }
}

std::size_t SearchTextCache::bytes() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t SearchTextCache::count() const {
    const std::lock_guard lock(m_mutex);
    return m_count;
}

// Unlike text(), this does not move the entry to the newest end.
bool SearchTextCache::contains(const std::string& key) const {
    const std::uint32_t hash = hashOf(key);
    const std::lock_guard lock(m_mutex);
    return cellOf(key, hash) != kNoCell;
}

}  // namespace velto
