/*
 * Presents the encryption settings and the state of the organisation key. Notes and warnings
 * follow the resolved encryptBackups value, and key ids and refused key files come from a key
 * provider built over the configured key folders.
 */
#include "veltomodel/settings_security.hpp"

#include <algorithm>

#include <kelvar/managed_config_keys.hpp>
#include <veltocore/archive/keychain_identity_key_provider.hpp>

namespace velto {

SecuritySettings::SecuritySettings(const AppSettings& settings, std::vector<std::filesystem::path> keyFolders)
    : m_settings(settings), m_keyFolders(std::move(keyFolders)) {}

kelvar::ResolvedValue<bool> SecuritySettings::encryptBackups() const {
    return m_settings.config().resolve(kelvar::ManagedConfigKeys::encryptBackups);
}

std::string SecuritySettings::encryptionNote() const {
    return encryptBackups().value ? kEncryptedNote : kNotEncryptedNote;
}

bool SecuritySettings::showsMissingKeyWarning(const std::vector<std::string>& keyIDs) const {
    // The warning shows only when encryption is on and no key id is available.
    return encryptBackups().value && keyIDs.empty();
}

std::string SecuritySettings::missingKeyWarning() const {
    return "The organisation key is not installed on this Mac, so backups won't start. Install the Velto "
           "organisation key file in " +
           KeychainIdentityKeyProvider::folderHint(m_keyFolders) + ".";
}

std::string SecuritySettings::noKeysText() const {
    return "None. MDM-managed instances with a VELTO-ENC secret need the organisation key file in " +
           KeychainIdentityKeyProvider::folderHint(m_keyFolders) + ".";
}

std::vector<std::string> SecuritySettings::availableKeyIDs() const {
    // A new provider is built from the key folders on every call rather than kept.
    return KeychainIdentityKeyProvider(m_keyFolders).availableKeyIDs();
}

std::vector<std::string> SecuritySettings::refusedKeyFiles() const {
    return KeychainIdentityKeyProvider(m_keyFolders).refusals();
}

// Sums up the managed-profile state for display, or nothing when there are warnings.
std::optional<std::string> SecuritySettings::managedStatus(const std::vector<std::string>& warnings,
                                                           const std::vector<InstanceConfig>& instances) {
    if (!warnings.empty()) {
        return std::nullopt;
    }
    const bool anyManaged =
        std::any_of(instances.begin(), instances.end(), [](const InstanceConfig& i) { return i.isManaged(); });
    // Any single managed instance is enough for the profile-OK text.
    return anyManaged ? kProfileOK : kNoManagedInstances;
}

}  // namespace velto
