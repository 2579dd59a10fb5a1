// Typed settings resolved from the organisation's forced values, then the
// user's settings, then each key's default. The app makes one at start-up.
// Safe to use from several threads; change callbacks run on the thread that
// made the change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvar/managed_config_key.hpp"
#include "kelvar/managed_config_source.hpp"
#include "kelvar/resolved_value.hpp"
#include "kelvar/user_defaults_settings_source.hpp"

namespace kelvar {

class ManagedConfig final {
public:
    using ChangeCallback = std::function<void()>;
    using CallbackID = std::size_t;

    // `mdmSource` must not be null; in the app it is an MDMPreferencesSource.
    ManagedConfig(std::shared_ptr<ManagedConfigSource> mdmSource, UserDefaultsSettingsSource userSource);

    const std::shared_ptr<ManagedConfigSource>& mdmSource() const { return m_mdmSource; }
    const UserDefaultsSettingsSource& userSource() const { return m_userSource; }

    // Decoded afresh on every call; nothing is cached. A forced value the key
    // cannot decode does not lock the setting: the user's value or the
    // default applies instead.
    template <class Value>
    ResolvedValue<Value> resolve(const ManagedConfigKey<Value>& key) const {
        if (std::optional<std::string> text = m_mdmSource->rawValue(key.name())) {
            if (std::optional<Value> value = key.decode(*text)) {
                return {std::move(*value), ManagedConfigOrigin::mdm};
            }
        }
        if (std::optional<std::string> text = m_userSource.rawValue(key.name())) {
            if (std::optional<Value> value = key.decode(*text)) {
                return {std::move(*value), ManagedConfigOrigin::userSetting};
            }
        }
        return {key.defaultValue(), ManagedConfigOrigin::builtInDefault};
    }

    template <class Value>
    Value get(const ManagedConfigKey<Value>& key) const {
        return resolve(key).value;
    }
    template <class Value>
    Value operator[](const ManagedConfigKey<Value>& key) const {
        return resolve(key).value;
    }

    // Stores key.encode(value) as the user's setting, or removes it when there
    // is no value, then announces the change. A forced value still wins when
    // resolving. Throws UserDefaultsError when the change cannot be saved;
    // nothing is announced then.
    template <class Value>
    void setUserValue(const std::optional<std::type_identity_t<Value>>& value, const ManagedConfigKey<Value>& key) {
        m_userSource.setRawValue(value ? std::optional<std::string>(key.encode(*value)) : std::nullopt, key.name());
        changed();
    }

    // Rereads the forced values (when the MDM source is an
    // MDMPreferencesSource) and announces a change.
    void refresh();

    // Starts at 0 and grows by one with every change and every refresh.
    std::uint64_t generation() const { return m_generation.load(); }

    // Called after every change and refresh until removed. A callback may add
    // or remove callbacks; one removed while a change is being announced may
    // still be called for that change.
    CallbackID onChange(ChangeCallback callback);
    void removeOnChange(CallbackID id);

private:
    void changed();

    std::shared_ptr<ManagedConfigSource> m_mdmSource;
    UserDefaultsSettingsSource m_userSource;
    std::atomic<std::uint64_t> m_generation{0};
    std::mutex m_callbacksMutex;
    std::vector<std::pair<CallbackID, std::shared_ptr<const ChangeCallback>>> m_callbacks;
    CallbackID m_nextCallbackID = 1;
};

}  // namespace kelvar
