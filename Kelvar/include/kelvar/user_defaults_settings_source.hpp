// The user's settings as a source of setting texts, over a UserDefaults store.
// Thread-safe, as the store is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelvar/managed_config_source.hpp"
#include "kelvar/user_defaults.hpp"

namespace kelvar {

class UserDefaultsSettingsSource final : public ManagedConfigSource {
public:
    // `defaults` must not be null.
    explicit UserDefaultsSettingsSource(std::shared_ptr<UserDefaults> defaults);

    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }

    // The stored value as normalizedPreferenceString gives it.
    std::optional<std::string> rawValue(std::string_view name) const override;
    // Stores the text, or removes the setting when there is none. Throws
    // UserDefaultsError when the change cannot be saved.
    void setRawValue(const std::optional<std::string>& value, std::string_view name) const;

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

}  // namespace kelvar
