// What the page of one instance holds, on the main thread: what reload()
// read from the instance folder (its backups, interrupted backups, disk
// usage, another holder's lock, whether no key opens it), the questions the
// page is asking, and every decision the page shows (content(), the alerts,
// the folders and backups its buttons open). reload() runs at construction
// and whenever the model's diskGeneration changes; its reads run on the
// model's background threads and only the newest reload's results are
// applied. The model must outlive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <veltocore/archive/backup_lock.hpp>
#include <veltocore/archive/backup_manifest.hpp>
#include <veltocore/instances/instance_config.hpp>

#include "veltomodel/backup_run.hpp"
#include "veltomodel/explorer_target.hpp"
#include "veltomodel/instance_page_alert.hpp"
#include "veltomodel/instance_page_content.hpp"
#include "veltomodel/instance_page_toolbar.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class AppModel;

class InstancePageState {
public:
    // `offersSetUp`: a browse-only page has somewhere to set the instance up.
    InstancePageState(AppModel& model, InstanceConfig instance, bool browseOnly, bool offersSetUp = true);
    ~InstancePageState();
    InstancePageState(const InstancePageState&) = delete;
    InstancePageState& operator=(const InstancePageState&) = delete;

    const InstanceConfig& instance() const { return m_instance; }
    bool browseOnly() const { return m_browseOnly; }

    // The instance's complete backups, newest first: instances on one host
    // share a folder, and each page shows its own.
    Observed<std::vector<BackupManifest>> backups;
    // IDs of the instance's interrupted backups, newest first.
    Observed<std::vector<std::string>> interrupted;
    // The ID of the interrupted backup the next run continues
    // (BackupEngine::continuedBackup), when it holds data read from Jamf Pro:
    // for a run that encrypts and one that does not, since the setting may
    // change while the page shows.
    struct Continued {
        std::optional<std::string> plain;
        std::optional<std::string> encrypted;
        friend bool operator==(const Continued&, const Continued&) = default;
    };
    Observed<Continued> continued;
    Observed<std::int64_t> diskUsage{0};
    // A live lock of another process; never this app's own or a stale one.
    Observed<std::optional<BackupLock>> lock;
    // Encrypted, and no organisation key at hand opens it.
    Observed<bool> locked{false};
    Observed<bool> scheduling{false};
    Observed<std::optional<BackupManifest>> confirmDelete;
    // The too-soon text while its alert is open.
    Observed<std::optional<std::string>> tooSoon;

    // Reads the folder again; results of a reload that a later one
    // superseded are dropped, whatever order they arrive in.
    void reload();

    // The interval check, then the start, or the too-soon question.
    void backUpNow();
    // Closes the too-soon alert; `anyway` starts the backup unless the
    // organisation sets the minimum.
    void answerTooSoon(bool anyway);
    // Closes the delete dialog; `confirmed` deletes its backup.
    void answerDelete(bool confirmed);
    // Asks whether to delete the listed backup `backupID`; nothing for one
    // not in the list.
    void askDelete(const std::string& backupID);
    // A toolbar item: the run controls act on the instance's run, Back Up
    // Now checks the interval first, Schedule… asks for a time, Show in
    // Finder shows the instance folder. Explore is the page's own (newestTarget).
    void perform(InstancePageToolbar::Item::Kind kind);

    // What the page shows now; `locale` and `timeZone` pin the texts in tests.
    InstancePageContent content(std::string_view locale = {}, std::string_view timeZone = {}) const;
    // The alerts of `tooSoon` and `confirmDelete` while they are set.
    std::optional<InstancePageAlert> tooSoonAlert() const;
    std::optional<InstancePageAlert> deleteAlert() const;
    // What Explore opens: one backup of this instance, the newest one (none
    // without a backup).
    ExplorerTarget exploreTarget(const std::string& backupID) const;
    std::optional<ExplorerTarget> newestTarget() const;
    // <instance folder>/backups/<backupID>, whether or not it exists.
    std::filesystem::path backupFolder(const std::string& backupID) const;

    std::shared_ptr<BackupRun> run() const;
    bool runActive() const;
    std::optional<orlim::SysTime> nextAllowed() const;
    // <backup root>/<slug>, from the settings of this moment.
    std::filesystem::path instanceFolder() const;

private:
    struct Listing;
    void applyListing(std::uint64_t generation, Listing listing);
    void applyLocked(std::uint64_t generation, bool isLocked, const std::optional<BackupLock>& current);

    AppModel& m_model;
    InstanceConfig m_instance;
    bool m_browseOnly;
    bool m_offersSetUp;
    // The credential store's answer, asked again when the instances change.
    bool m_hasSecret = false;
    std::uint64_t m_reloadsStarted = 0;
    std::size_t m_diskObserver = 0;
    std::size_t m_instancesObserver = 0;
    // Posted results check it: the page may be gone when they arrive.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace velto
