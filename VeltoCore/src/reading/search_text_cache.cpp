#include "reading/search_text_cache.hpp"

namespace velto {

SearchTextCache& SearchTextCache::shared() {
    static SearchTextCache cache;
    return cache;
}

SearchTextCache::Text SearchTextCache::text(const std::string& key, const Load& load) {
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_slots.find(key); found != m_slots.end()) {
            m_recent.splice(m_recent.begin(), m_recent, found->second.recent);
            return found->second.text;
        }
    }
    std::optional<std::string> loaded = load();
    if (!loaded) {
        return nullptr;
    }
    auto text = std::make_shared<const std::string>(std::move(*loaded));
    store(key, text);
    return text;
}

void SearchTextCache::store(const std::string& key, Text text) {
    const std::size_t needed = cost(key, *text);
    if (needed > m_limit) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    auto found = m_slots.find(key);
    if (found != m_slots.end()) {
        // Loaded twice at once: the entry is charged once, for its new text.
        m_bytes -= found->second.cost;
        m_recent.erase(found->second.recent);
        m_slots.erase(found);
    }
    while (m_bytes + needed > m_limit && !m_recent.empty()) {
        const auto oldest = m_slots.find(m_recent.back());
        m_bytes -= oldest->second.cost;
        m_slots.erase(oldest);
        m_recent.pop_back();
    }
    m_recent.push_front(key);
    m_slots.emplace(key, Slot{std::move(text), needed, m_recent.begin()});
    m_bytes += needed;
}

std::size_t SearchTextCache::bytes() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t SearchTextCache::count() const {
    const std::lock_guard lock(m_mutex);
    return m_slots.size();
}

bool SearchTextCache::contains(const std::string& key) const {
    const std::lock_guard lock(m_mutex);
    return m_slots.contains(key);
}

}  // namespace velto
