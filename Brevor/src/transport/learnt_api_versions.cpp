/*
 * Hands out one shared atomic counter per family name, created at zero on first request and reused
 * afterwards, with the map guarded by a mutex.
 */
#include "brevor/transport/learnt_api_versions.hpp"

namespace brevor {

std::shared_ptr<std::atomic<int>> LearntAPIVersions::slot(std::string_view family) {
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(family);
    if (it == m_slots.end()) it = m_slots.emplace(std::string(family), std::make_shared<std::atomic<int>>(0)).first;
    return it->second;
}

}  // namespace brevor
