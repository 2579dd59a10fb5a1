// What the General tab of the settings window shows and writes: the backup
// folder and where it lies, the explore-only notice, the minimum time between
// backups, reports and retention. Every call resolves its keys again; writes
// go straight to the user's settings. Main thread only, like the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <kelvar/resolved_value.hpp>
#include <veltocore/reports/backup_location.hpp>

#include "veltomodel/app_settings.hpp"
#include "veltomodel/settings_stepper.hpp"

namespace velto {

class GeneralSettings {
public:
    static constexpr const char* kFolderNote =
        "A local folder, external disk, network share or a synced cloud folder (OneDrive, SharePoint, Dropbox). "
        "Each Jamf Pro instance gets its own subfolder. Colleagues who choose the same synced folder see the "
        "backups already in it and can continue with the next backup; Velto keeps two Macs from backing up the "
        "same instance at the same time. In OneDrive, keep the folder \u201cAlways keep on this device\u201d so "
        "older backups don't have to be downloaded again for the comparison.";
    static constexpr const char* kExploreOnlyNotice =
        "Your organisation lets this Mac explore backups but not make them.";
    static constexpr const char* kForcedFrequencyNote =
        "Set by your organisation: backups that come earlier are skipped, also when started by hand.";
    static constexpr const char* kFrequencyNote =
        "Counted from the newest backup in the backup folder, also when another Mac made it. Scheduled backups "
        "that come too early are skipped; Back Up Now asks first. An interrupted backup can always be continued.";
    static constexpr const char* kReportsSwitch =
        "Create a backup report and a security report (PDF) after every backup";
    static constexpr const char* kReportsNote =
        "Saved next to each backup as backup-report.pdf and security-report.pdf. The security report lists every "
        "request Velto made, the API client's privileges and where the backup is stored.";
    static constexpr const char* kRetentionNote =
        "The newest backup is always kept. Unchanged objects and files are stored once and shared between "
        "backups; deleting a backup only frees what no other backup uses.";
    static constexpr SettingsStepper kRetentionCountStepper{0, 1000, 1};
    static constexpr SettingsStepper kRetentionDaysStepper{0, 3650, 1};

    struct IntervalChoice {
        std::int64_t hours = 0;
        std::string label;  // "No minimum", "6 hours", "1 week"
        bool operator==(const IntervalChoice&) const = default;
    };

    // `folderChosen` runs after a folder the user chose is stored (the app
    // reads its instances again there).
    GeneralSettings(const AppSettings& settings, std::function<void()> folderChosen = {});

    std::filesystem::path backupRoot() const { return m_settings.backupRoot(); }
    bool folderLocked() const;
    // "Local disk", "Network share", "Cloud storage (File Provider): Dropbox"...
    std::string location(const std::optional<BackupLocation::System>& system = std::nullopt) const;
    // Stores the chosen folder, then runs `folderChosen`.
    void chooseFolder(const std::filesystem::path& folder) const;

    // AllowBackups resolves to false.
    bool exploreOnly() const;

    kelvar::ResolvedValue<std::int64_t> minimumHours() const;
    // The standard choices and the current value, ascending, without repeats.
    std::vector<IntervalChoice> intervalChoices() const;
    std::string frequencyNote() const;
    // A negative number is stored as 0.
    void setMinimumHours(std::int64_t hours) const;

    kelvar::ResolvedValue<bool> createReports() const;
    void setCreateReports(bool on) const;

    kelvar::ResolvedValue<std::int64_t> retentionCount() const;
    kelvar::ResolvedValue<std::int64_t> retentionDays() const;
    void setRetentionCount(std::int64_t count) const;
    void setRetentionDays(std::int64_t days) const;
    // "all backups" for 0, else "<n> backups"; "never" for 0, else "<n> days".
    static std::string retentionCountText(std::int64_t count);
    static std::string retentionDaysText(std::int64_t days);

    static const std::vector<std::int64_t>& standardHours();
    static std::string intervalLabel(std::int64_t hours);

private:
    const AppSettings& m_settings;
    std::function<void()> m_folderChosen;
};

}  // namespace velto
