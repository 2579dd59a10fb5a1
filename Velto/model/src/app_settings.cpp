/*
 * Reads backup settings from a managed configuration and turns them into values the backup code
 * uses: the backup folder, a BackupOptions bundle for one instance, and the set of disabled
 * section IDs. Disabled sections come either from a forced array in the device-management source
 * or from a comma-separated user text. setSection rewrites that text from the current set. Each
 * call reads the configuration afresh, and nothing is cached between calls.
 */
#include "veltomodel/app_settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <kelvar/managed_config_keys.hpp>
#include <kelvar/mdm_preferences_source.hpp>

namespace velto {

namespace {

using kelvar::ManagedConfigKeys;

// Expands a leading "~" only when it stands alone or is followed by "/". For example "~/Backups"
// becomes HOME plus "/Backups", while "~other/x" and "a/~" come back unchanged.
std::filesystem::path expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) {
        return path;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + path.substr(1);
}

// A forced array of texts for DisabledSections; anything else is no answer.
std::optional<std::set<std::string>> forcedSectionList(const kelvar::ManagedConfig& config) {
    // Only an MDM preferences source can supply a typed array. With any other source, or none, the
    // caller falls back to the text value.
    auto source = std::dynamic_pointer_cast<kelvar::MDMPreferencesSource>(config.mdmSource());
    if (!source) {
        return std::nullopt;
    }
    std::optional<orlim::Json> value = source->object(ManagedConfigKeys::disabledSections.name());
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    std::set<std::string> sections;
    // One non-text element rejects the whole array rather than keeping the valid ones, so a
    // malformed forced value leads the caller to read the text setting instead.
    for (const orlim::Json& element : *value) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        sections.insert(element.get<std::string>());
    }
    return sections;
}

std::string trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Empty or whitespace-only input gives an empty string, which disabledSections then skips.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    // Here last is at or after first. For "  a b\t", first is 2, last is 4 and the length is 3,
    // giving "a b".
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

AppSettings::AppSettings(kelvar::ManagedConfig& config, orlim::AppIdentity identity)
    : m_config(config), m_identity(std::move(identity)) {}

std::filesystem::path AppSettings::backupRoot() const {
    const std::string folder = m_config.get(ManagedConfigKeys::backupFolder);
    // An empty setting means the default Backups folder under the app's user support directory.
    if (folder.empty()) {
        return m_identity.userSupportDirectory() / "Backups";
    }
    return expandTilde(folder);
}

BackupOptions AppSettings::backupOptions(const InstanceConfig& instance) const {
    BackupOptions options;
    options.disabledSections = disabledSections();
    options.downloadFiles = m_config.get(ManagedConfigKeys::downloadFiles);
    options.includeClassicDeviceRecords = m_config.get(ManagedConfigKeys::includeClassicDeviceRecords);
    // Always false here, whatever the configuration holds.
    options.forceFullDeviceRefresh = false;
    // Values below 1, such as 0 or a negative number, are raised to 1 so at least one request can
    // run.
    options.maxConcurrentRequests = std::max<std::int64_t>(1, m_config.get(ManagedConfigKeys::maxConcurrentRequests));
    const double rate = m_config.get(ManagedConfigKeys::maxRequestsPerSecond);
    options.maxRequestsPerSecond = rate >= 0 ? rate : 0;  // NaN compares false too
    options.maxConcurrentDownloads =
        std::max<std::int64_t>(1, m_config.get(ManagedConfigKeys::maxConcurrentDownloads));
    options.fileShareMountPath = instance.fileShareMountPath;
    return options;
}

std::set<std::string> AppSettings::disabledSections() const {
    // A forced list wins over the user's text, even when the list is empty.
    if (auto forced = forcedSectionList(m_config)) {
        return *forced;
    }
    const std::string text = m_config.get(ManagedConfigKeys::disabledSections);
    std::set<std::string> sections;
    std::string_view rest = text;
    // Splits on commas and trims each piece. For example " a, ,b ,a" gives {"a","b"}: empty pieces
    // are dropped and duplicates collapse in the set.
    while (true) {
        const auto comma = rest.find(',');
        std::string piece = trimSpacesAndTabs(rest.substr(0, comma));
        if (!piece.empty()) {
            sections.insert(std::move(piece));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        // Moves past the comma so the next search starts after it. The last piece has no comma
        // after it and ends the loop through the npos branch above.
        rest.remove_prefix(comma + 1);
    }
    return sections;
}

void AppSettings::setSection(std::string_view sectionID, bool enabled) const {
    // Starts from the effective set, so while a forced list is in place its contents are what gets
    // written back as the user value.
    std::set<std::string> sections = disabledSections();
    if (enabled) {
        sections.erase(std::string(sectionID));
    } else {
        sections.insert(std::string(sectionID));
    }
    std::string joined;
    // The set is ordered, so the text is written sorted and comma-joined without spaces. For
    // example {"b","a"} becomes "a,b".
    for (const std::string& id : sections) {
        joined += joined.empty() ? id : "," + id;
    }
    m_config.setUserValue<std::string>(joined, ManagedConfigKeys::disabledSections);
}

}  // namespace velto
