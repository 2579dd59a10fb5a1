/*
 * Presents which backup sections are enabled, grouped for display, plus two related toggles. Rows
 * come from the section catalog and the app's disabled set, and changes go back through the app
 * settings. sectionsLocked reports whether management fixes that list.
 */
#include "veltomodel/settings_sections.hpp"

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>
#include <veltocore/catalog/section_catalog.hpp>

namespace velto {

using kelvar::ManagedConfigKeys;

SectionSettings::SectionSettings(const AppSettings& settings) : m_settings(settings) {}

kelvar::ResolvedValue<bool> SectionSettings::downloadFiles() const {
    return m_settings.config().resolve(ManagedConfigKeys::downloadFiles);
}

kelvar::ResolvedValue<bool> SectionSettings::includeClassicDeviceRecords() const {
    return m_settings.config().resolve(ManagedConfigKeys::includeClassicDeviceRecords);
}

void SectionSettings::setDownloadFiles(bool on) const {
    m_settings.config().setUserValue<bool>(on, ManagedConfigKeys::downloadFiles);
}

void SectionSettings::setIncludeClassicDeviceRecords(bool on) const {
    m_settings.config().setUserValue<bool>(on, ManagedConfigKeys::includeClassicDeviceRecords);
}

// Builds one group per SectionDefinition group, in allGroups order, with its sections in catalog
// order. A group with no sections is still included, with no rows.
std::vector<SectionSettings::Group> SectionSettings::groups() const {
    const std::set<std::string> disabled = m_settings.disabledSections();
    std::vector<Group> groups;
    for (SectionDefinition::Group group : SectionDefinition::allGroups()) {
        Group entry{group, std::string(SectionDefinition::rawValue(group)), {}};
        for (const SectionDefinition& section : SectionCatalog::all()) {
            if (section.group == group) {
                // A section is enabled when its id is absent from the disabled set.
                entry.rows.push_back({section.id, section.title, section.privilege, !disabled.contains(section.id)});
            }
        }
        groups.push_back(std::move(entry));
    }
    return groups;
}

bool SectionSettings::sectionsLocked() const {
    auto source = std::dynamic_pointer_cast<kelvar::MDMPreferencesSource>(m_settings.config().mdmSource());
    if (source) {
        // With an MDM preferences source, any value at all under the disabled-sections key locks
        // the list, whatever it contains.
        return source->object(ManagedConfigKeys::disabledSections.name()).has_value();
    }
    // Without that source, the resolved lock state decides.
    return m_settings.config().resolve(ManagedConfigKeys::disabledSections).isLocked();
}

void SectionSettings::setSection(std::string_view id, bool enabled) const {
    m_settings.setSection(id, enabled);
}

}  // namespace velto
