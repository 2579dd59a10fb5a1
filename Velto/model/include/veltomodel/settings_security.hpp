// What the Security tab of the settings window shows: whether backups are
// encrypted, the organisation keys on this machine and the state of the
// managed configuration. Nothing here is editable. Every call reads afresh.
// Main thread only, like the settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <kelvar/resolved_value.hpp>
#include <veltocore/instances/instance_config.hpp>

#include "veltomodel/app_settings.hpp"

namespace velto {

class SecuritySettings {
public:
    static constexpr const char* kEncryptSwitch = "Encrypt backups with the organisation key";
    static constexpr const char* kEncryptedNote =
        "Set by your organisation. Objects, names (section indexes) and reports are encrypted with AES-256-GCM; "
        "the key is wrapped for the organisation key. Package binaries and the backup summary (dates, counts) are "
        "not encrypted.";
    static constexpr const char* kNotEncryptedNote =
        "Encryption can only be switched on by your organisation's managed policy (EncryptBackups, in "
        "/etc/velto/policies/managed/). Every "
        "Mac that backs up or explores the backups needs the organisation key, and without that key encrypted "
        "backups can't be read at all \u2014 so it has to be planned and deployed centrally, not switched on here.";
    static constexpr const char* kProfileOK = "Profile OK.";
    static constexpr const char* kNoManagedInstances = "No managed instances.";
    static constexpr const char* kSecretsNote =
        "Client secrets of instances you add yourself are stored in your keyring (the Secret Service of your desktop "
        "session). Secrets from the managed policy are encrypted with the organisation key and decrypted only when a token is requested; Velto "
        "never writes them to disk.";

    // `keyFolders`: where the organisation keys are looked for.
    SecuritySettings(const AppSettings& settings, std::vector<std::filesystem::path> keyFolders);

    kelvar::ResolvedValue<bool> encryptBackups() const;
    // The note under the switch, for the current value.
    std::string encryptionNote() const;
    // Encryption is on and no organisation key was found.
    bool showsMissingKeyWarning(const std::vector<std::string>& keyIDs) const;
    // The warning and the text of an empty key list, naming every key folder.
    std::string missingKeyWarning() const;
    std::string noKeysText() const;

    // The key IDs of the organisation keys in the key folders, in search
    // order; empty when none can be read. Reads the folders on every call.
    // A key file the loader refuses is not available.
    std::vector<std::string> availableKeyIDs() const;
    // Why each refused key file is not used, with the fix ("chmod 600 <path>").
    std::vector<std::string> refusedKeyFiles() const;

    // Without warnings: "Profile OK." when an instance is managed, else "No
    // managed instances."; with warnings nothing, as they are listed instead.
    static std::optional<std::string> managedStatus(const std::vector<std::string>& warnings,
                                                    const std::vector<InstanceConfig>& instances);

private:
    const AppSettings& m_settings;
    std::vector<std::filesystem::path> m_keyFolders;
};

}  // namespace velto
