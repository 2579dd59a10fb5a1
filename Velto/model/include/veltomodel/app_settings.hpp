// The app's view of its settings: the backup root, the run options of an
// instance and the disabled sections, so neither the model nor the views
// parse raw values. Nothing is cached; every call resolves the keys again.
// Main thread only, like the settings object it reads.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <kelvar/managed_config.hpp>
#include <orlim/app_identity.hpp>
#include <veltocore/catalog/backup_options.hpp>
#include <veltocore/instances/instance_config.hpp>

namespace velto {

class AppSettings {
public:
    AppSettings(kelvar::ManagedConfig& config, orlim::AppIdentity identity);

    kelvar::ManagedConfig& config() const { return m_config; }
    const orlim::AppIdentity& identity() const { return m_identity; }

    // BackupFolder with a leading "~" expanded; empty: "Backups" in the
    // app's user support folder. Not created here.
    std::filesystem::path backupRoot() const;
    // Limits raised to their least useful value, never capped.
    BackupOptions backupOptions(const InstanceConfig& instance) const;
    // A forced array of texts as it is; else the comma-separated text with
    // spaces and tabs trimmed and empty pieces left out.
    std::set<std::string> disabledSections() const;
    // Stores the sorted, comma-joined set as the user's value, also when empty.
    // Throws kelvar::UserDefaultsError when it cannot be saved.
    void setSection(std::string_view sectionID, bool enabled) const;

private:
    kelvar::ManagedConfig& m_config;
    orlim::AppIdentity m_identity;
};

}  // namespace velto
