/*
 * Holds the forced source and the user's settings source, and announces changes. refresh rereads
 * an MDM policy folder when that is what the forced source is, then announces the change.
 * Callbacks are stored with increasing ids so each can be removed later. Each call of changed
 * bumps the generation before the callbacks run.
 */
#include "kelvar/managed_config.hpp"

#include <stdexcept>

#include "kelvar/mdm_preferences_source.hpp"

namespace kelvar {

ManagedConfig::ManagedConfig(std::shared_ptr<ManagedConfigSource> mdmSource, UserDefaultsSettingsSource userSource)
    : m_mdmSource(std::move(mdmSource)), m_userSource(std::move(userSource)) {
    if (!m_mdmSource) {
        throw std::invalid_argument("ManagedConfig needs an MDM source");
    }
}

void ManagedConfig::refresh() {
    // Other forced sources have nothing to reread, yet the change is still announced.
    if (auto* mdm = dynamic_cast<MDMPreferencesSource*>(m_mdmSource.get())) {
        mdm->synchronize();
    }
    changed();
}

ManagedConfig::CallbackID ManagedConfig::onChange(ChangeCallback callback) {
    std::lock_guard lock(m_callbacksMutex);
    CallbackID id = m_nextCallbackID++;
    // Held by shared pointer, so a copy taken in changed stays alive even if removeOnChange erases
    // the entry meanwhile.
    m_callbacks.emplace_back(id, std::make_shared<const ChangeCallback>(std::move(callback)));
    return id;
}

void ManagedConfig::removeOnChange(CallbackID id) {
    std::lock_guard lock(m_callbacksMutex);
    std::erase_if(m_callbacks, [id](const auto& entry) { return entry.first == id; });
}

void ManagedConfig::changed() {
    ++m_generation;
    // Called outside the lock, so a callback can read settings or change the
    // callback list without deadlocking.
    std::vector<std::shared_ptr<const ChangeCallback>> callbacks;
    {
        std::lock_guard lock(m_callbacksMutex);
        for (const auto& entry : m_callbacks) {
            callbacks.push_back(entry.second);
        }
    }
    for (const auto& callback : callbacks) {
        (*callback)();
    }
}

}  // namespace kelvar
