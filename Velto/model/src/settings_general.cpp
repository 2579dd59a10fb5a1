/*
 * Presents the general settings (backup folder, explore-only state, minimum interval, reports and
 * retention) over the app's managed config. Reads resolve the value together with its lock state;
 * writes store a user value, and the interval and retention setters clamp negatives to zero first.
 * Choosing a folder also calls the folderChosen callback.
 */
#include "veltomodel/settings_general.hpp"

#include <algorithm>
#include <cctype>

#include <kelvar/managed_config_keys.hpp>
#include <veltocore/instances/backup_interval.hpp>

namespace velto {

namespace {

using kelvar::ManagedConfigKeys;

// Clamps a value to zero or more before it is stored.
std::int64_t notNegative(std::int64_t value) {
    return std::max<std::int64_t>(0, value);
}

}  // namespace

GeneralSettings::GeneralSettings(const AppSettings& settings, std::function<void()> folderChosen)
    : m_settings(settings), m_folderChosen(std::move(folderChosen)) {}

bool GeneralSettings::folderLocked() const {
    // True when the managed config fixes the backup folder, so the user cannot change it.
    return m_settings.config().resolve(ManagedConfigKeys::backupFolder).isLocked();
}

std::string GeneralSettings::location(const std::optional<BackupLocation::System>& system) const {
    // Describes the location with system details when they are supplied, otherwise from the root
    // alone.
    return system ? BackupLocation::describe(backupRoot(), *system) : BackupLocation::describe(backupRoot());
}

void GeneralSettings::chooseFolder(const std::filesystem::path& folder) const {
    m_settings.config().setUserValue<std::string>(folder.string(), ManagedConfigKeys::backupFolder);
    // The callback is optional; an empty function is skipped.
    if (m_folderChosen) {
        m_folderChosen();
    }
}

bool GeneralSettings::exploreOnly() const {
    return !m_settings.config().get(ManagedConfigKeys::allowBackups);
}

kelvar::ResolvedValue<std::int64_t> GeneralSettings::minimumHours() const {
    return m_settings.config().resolve(ManagedConfigKeys::minimumHoursBetweenBackups);
}

const std::vector<std::int64_t>& GeneralSettings::standardHours() {
    // Offered choices in hours; 0 means no minimum.
    static const std::vector<std::int64_t> hours{0, 1, 6, 12, 24, 48, 72, 168, 336, 720};
    return hours;
}

std::string GeneralSettings::intervalLabel(std::int64_t hours) {
    std::string label = BackupInterval::describe(hours);
    if (!label.empty()) {
        // Capitalises only the first character of the description; the cast through unsigned char
        // keeps toupper defined for every byte value.
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    }
    return label;
}

std::vector<GeneralSettings::IntervalChoice> GeneralSettings::intervalChoices() const {
    std::vector<std::int64_t> hours = standardHours();
    // The current minimum is added so a value outside the standard list still appears as a choice.
    // Sorting and unique then drop a duplicate: 24 stays once, while 5 lands between 1 and 6.
    hours.push_back(minimumHours().value);
    std::sort(hours.begin(), hours.end());
    hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
    std::vector<IntervalChoice> choices;
    for (std::int64_t value : hours) {
        choices.push_back({value, intervalLabel(value)});
    }
    return choices;
}

std::string GeneralSettings::frequencyNote() const {
    return minimumHours().isLocked() ? kForcedFrequencyNote : kFrequencyNote;
}

void GeneralSettings::setMinimumHours(std::int64_t hours) const {
    m_settings.config().setUserValue<std::int64_t>(notNegative(hours), ManagedConfigKeys::minimumHoursBetweenBackups);
}

kelvar::ResolvedValue<bool> GeneralSettings::createReports() const {
    return m_settings.config().resolve(ManagedConfigKeys::createReports);
}

void GeneralSettings::setCreateReports(bool on) const {
    m_settings.config().setUserValue<bool>(on, ManagedConfigKeys::createReports);
}

kelvar::ResolvedValue<std::int64_t> GeneralSettings::retentionCount() const {
    return m_settings.config().resolve(ManagedConfigKeys::retentionCount);
}

kelvar::ResolvedValue<std::int64_t> GeneralSettings::retentionDays() const {
    return m_settings.config().resolve(ManagedConfigKeys::retentionDays);
}

void GeneralSettings::setRetentionCount(std::int64_t count) const {
    m_settings.config().setUserValue<std::int64_t>(notNegative(count), ManagedConfigKeys::retentionCount);
}

void GeneralSettings::setRetentionDays(std::int64_t days) const {
    m_settings.config().setUserValue<std::int64_t>(notNegative(days), ManagedConfigKeys::retentionDays);
}

std::string GeneralSettings::retentionCountText(std::int64_t count) {
    // Zero means no count limit, so every backup is kept.
    return count == 0 ? "all backups" : std::to_string(count) + " backups";
}

std::string GeneralSettings::retentionDaysText(std::int64_t days) {
    // Zero days means backups never expire by age.
    return days == 0 ? "never" : std::to_string(days) + " days";
}

}  // namespace velto
