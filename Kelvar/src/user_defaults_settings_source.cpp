/*
 * Presents a UserDefaults store as a ManagedConfigSource. Reads turn the stored JSON into text
 * with normalizedPreferenceString; writes store the text as a JSON string or remove the name.
 */
#include "kelvar/user_defaults_settings_source.hpp"

#include <stdexcept>

namespace kelvar {

UserDefaultsSettingsSource::UserDefaultsSettingsSource(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults)) {
    if (!m_defaults) {
        throw std::invalid_argument("UserDefaultsSettingsSource needs a UserDefaults store");
    }
}

std::optional<std::string> UserDefaultsSettingsSource::rawValue(std::string_view name) const {
    std::optional<orlim::Json> value = m_defaults->object(name);
    if (!value) {
        return std::nullopt;
    }
    return normalizedPreferenceString(*value);
}

void UserDefaultsSettingsSource::setRawValue(const std::optional<std::string>& value, std::string_view name) const {
    if (value) {
        // Always stored as a JSON string, so a number that another tool stored becomes a string
        // once set here.
        m_defaults->set(name, orlim::Json(*value));
    } else {
        m_defaults->remove(name);
    }
}

}  // namespace kelvar
