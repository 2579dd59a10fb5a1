// The state of one Backup Explorer window and every value its views show,
// without a toolkit. It opens its target's backup on a background thread
// through a shared, immutable BackupReader, lists the rows of the chosen pane
// or search, and keeps the selection and filters in step with each new list.
//
// Listing is keyed by (pane, search text, scope): a change of the key stops
// the running listing and starts a new one, a search only after a quiet time
// (0.12 s for names, 0.35 s for contents) on a single-shot timer of the main
// thread; only the newest listing writes state. A content search reports
// progress into a sink that the main thread polls every 0.15 s. Results that
// arrive after the window closed are dropped.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <veltocore/archive/backup_manifest.hpp>
#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reading/search_hit.hpp>

#include "veltomodel/background_jobs.hpp"
#include "veltomodel/file_opener.hpp"
#include "veltomodel/explorer_pane.hpp"
#include "veltomodel/explorer_progress_sink.hpp"
#include "veltomodel/explorer_target.hpp"
#include "veltomodel/main_thread.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class ExplorerModel {
public:
    struct Environment {
        explicit Environment(MainThread& mainThread) : mainThread(mainThread) {}
        MainThread& mainThread;
        // Rows are sorted and dates written for these; empty: the user's.
        std::string locale;
        std::string timeZone;
        // Shows an exported section's folder; absent: not shown.
        std::shared_ptr<FileOpener> opener;
        // Called on the search's thread after each progress report, once the
        // sink holds it, so a test can pace the search against the poll.
        std::function<void(ExplorerProgress)> progressHookForTesting;
    };

    using Rows = std::vector<SearchHit>;

    static constexpr std::chrono::milliseconds kNamesQuiet{120};
    static constexpr std::chrono::milliseconds kContentsQuiet{350};
    static constexpr std::chrono::milliseconds kProgressPoll{150};
    static constexpr std::int64_t kNameLimit = 500;
    static constexpr std::int64_t kContentLimit = 1000;

    ExplorerModel(ExplorerTarget target, Environment environment);
    ~ExplorerModel();
    ExplorerModel(const ExplorerModel&) = delete;
    ExplorerModel& operator=(const ExplorerModel&) = delete;

    // Applies the target's preset, then opens the backup and lists its rows.
    // Call once, when the window is first shown.
    void load();

    const ExplorerTarget& target() const { return m_target; }
    const Environment& environment() const { return m_environment; }
    // The target that shows another backup of the same instance, without preset.
    ExplorerTarget targetFor(const std::string& backupID) const;

    // State. The views read and observe it; they change it only through the
    // operations below.
    Observed<std::shared_ptr<const BackupReader>> reader;  // none while loading or unreadable
    Observed<std::vector<BackupManifest>> backups;         // the instance's complete backups, newest first
    Observed<std::optional<ExplorerPane>> pane{ExplorerPane::overview()};
    Observed<std::shared_ptr<const Rows>> rows{std::make_shared<const Rows>()};
    Observed<std::optional<BackupReader::Entry>> entry;
    Observed<std::optional<BackupReader::ChangeKind>> changeFilter;
    Observed<std::optional<std::string>> sectionFilter;
    Observed<std::string> search;
    Observed<SearchScope> scope{SearchScope::names};
    Observed<bool> loading{false};
    Observed<std::optional<ExplorerProgress>> progress;
    Observed<std::optional<std::string>> exportMessage;
    // Positions in *rows of the rows that pass both filters, in order.
    Observed<std::shared_ptr<const std::vector<std::size_t>>> visible{std::make_shared<const std::vector<std::size_t>>()};

    // What the user does. A new pane clears the section filter; pane, search
    // text and scope restart the listing, the filters and the selection never do.
    void selectPane(std::optional<ExplorerPane> pane);
    void setSearch(std::string text);
    void setScope(SearchScope scope);
    void setChangeFilter(std::optional<BackupReader::ChangeKind> kind);
    void setSectionFilter(std::optional<std::string> sectionID);
    void select(std::optional<BackupReader::Entry> entry);
    void dismissExportMessage() { exportMessage.set(std::nullopt); }

    // Writes every current object of the section into a folder named after
    // it inside `chosen`, on a background thread; then shows that folder and,
    // when some objects had nothing to write, says so in exportMessage. A
    // failure's description goes to exportMessage and nothing is shown; so
    // does why a locked backup or an unreadable index gives nothing to write.
    void exportAll(const std::string& sectionID, const std::filesystem::path& chosen);

    // The search text without spaces and tabs at either end is not empty.
    bool isSearching() const;
    std::size_t visibleCount() const { return visible.get()->size(); }
    const SearchHit& visibleRow(std::size_t position) const { return (*rows.get())[(*visible.get())[position]]; }
    std::vector<SearchHit> visibleRows() const;

    struct SectionCount {
        std::string id;
        std::string title;  // the catalogue's, else the id
        std::size_t count = 0;
        friend bool operator==(const SectionCount&, const SectionCount&) = default;
    };
    // One per section among the rows under the change filter, in first-met order.
    std::vector<SectionCount> sectionCounts() const;
    // "All sections (n)": the rows under the change filter.
    std::string allSectionsTitle() const;
    // The chosen section's "<title> (<count>)", else allSectionsTitle().
    std::string sectionFilterTitle() const;

    // Encrypted, and no organisation key on this machine opens the folder.
    // Asks the key store each time, so an installed key shows at once.
    bool isLocked() const;

    // The window's title and subtitle.
    std::string windowTitle() const;
    std::string windowSubtitle() const;
    // The title of one backup in the Backup menu.
    std::string backupTitle(const BackupManifest& manifest) const;

    // Background work not yet ended, and a wait for it (tests, benchmarks).
    std::size_t pendingWork() const { return m_jobs.running(); }
    bool waitForWork(std::chrono::milliseconds wait) const { return m_jobs.waitIdle(wait); }

private:
    struct Listing;

    void restartListing();
    void startListing(std::uint64_t generation);
    void runListing(std::uint64_t generation);
    void finishListing(std::uint64_t generation, Rows result);
    void stopListing();
    void refilter();
    using Report = std::function<void(ExplorerProgress)>;
    static Rows listRows(const BackupReader& reader, const std::optional<ExplorerPane>& pane, const std::string& text,
                         SearchScope scope, const Report& report, std::stop_token stop);

    ExplorerTarget m_target;
    Environment m_environment;
    BackgroundJobs m_jobs;
    std::uint64_t m_generation = 0;
    std::unique_ptr<Listing> m_listing;
};

}  // namespace velto
