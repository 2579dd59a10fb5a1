/*
 * Holds the state of a backup explorer window as observable values: the pane, the search text and
 * scope, the filters, the selected entry, the listed rows and the visible subset. load opens the
 * backup on a background job. Each change of pane, search or scope restarts a listing, which first
 * waits a quiet period when there is search text and then lists rows on a background job while a
 * timer polls progress. A generation number ties each listing to its results so a stopped one
 * cannot write. The filters never restart a listing; they only recompute which listed rows are
 * visible.
 */
#include "veltomodel/explorer_model.hpp"

#include <algorithm>
#include <unordered_map>

#include <orlim/date_formatting.hpp>
#include <orlim/unicode_scalars.hpp>
#include <veltocore/archive/backup_repository.hpp>
#include <veltocore/catalog/section_catalog.hpp>

namespace velto {

namespace {

// Tabs and Unicode space separators count as blank here. Line breaks do not, since only these two
// tests are applied.
bool isQueryBlank(char32_t c) { return c == U'\t' || orlim::isSpaceSeparator(c); }

// A query made only of blanks trims to empty and counts as no search.
std::string trimmedQuery(const std::string& text) { return std::string(orlim::trimScalars(text, isQueryBlank)); }

std::string catalogTitle(const std::string& sectionID) {
    const auto definition = SectionCatalog::definition(sectionID);
    return definition ? definition->title : sectionID;
}

// The rows a search found, moved: they are the search's own copies.
ExplorerModel::Rows asRows(std::vector<BackupReader::Entry> entries) {
    ExplorerModel::Rows rows;
    rows.reserve(entries.size());
    for (BackupReader::Entry& entry : entries) rows.emplace_back(std::move(entry), std::vector<std::string>());
    return rows;
}

// The reader's shared rows, each copied once into the list.
ExplorerModel::Rows asRows(const BackupReader::Entries& entries) {
    ExplorerModel::Rows rows;
    rows.reserve(entries.size());
    for (const BackupReader::Entry& entry : entries) rows.emplace_back(entry, std::vector<std::string>());
    return rows;
}

ExplorerModel::Rows allChanges(const BackupReader& reader) {
    ExplorerModel::Rows rows;
    for (const BackupReader::Section& section : reader.sections()) {
        const ChangeCounts& counts = section.summary.counts;
        // Sections whose summary shows no new, changed, removed or failed entries are skipped
        // without reading their entries.
        if (counts.new_ + counts.changed + counts.removed + counts.failed < 1) continue;
        for (const BackupReader::Entry& entry : reader.entries(section.id())) {
            // Only unchanged entries are left out, so failed ones stay in the list.
            if (entry.change() == BackupReader::ChangeKind::unchanged) continue;
            rows.emplace_back(entry, std::vector<std::string>());
        }
    }
    return rows;
}

}  // namespace

// The listing the current key started: its quiet-time timer, its poll of
// the progress sink and its worker.
struct ExplorerModel::Listing {
    std::uint64_t generation = 0;
    std::optional<MainThread::TimerID> quiet;
    std::optional<MainThread::TimerID> poll;
    std::stop_source worker;
    std::shared_ptr<ExplorerProgressSink> sink;
};

ExplorerModel::ExplorerModel(ExplorerTarget target, Environment environment)
    : m_target(std::move(target)),
      m_environment(std::move(environment)),
      m_jobs(m_environment.mainThread, BackgroundJobs::OnDestruction::detach) {}

ExplorerModel::~ExplorerModel() { stopListing(); }

ExplorerTarget ExplorerModel::targetFor(const std::string& backupID) const {
    // Keeps the root and slug but drops the preset, so the other backup opens without an initial
    // pane, search or selection.
    return ExplorerTarget{m_target.root, m_target.slug, backupID, std::nullopt};
}

void ExplorerModel::load() {
    if (const auto& preset = m_target.preset) {
        // A changes preset is applied after a section one, so when both are set the changes pane
        // wins.
        if (preset->section) pane.set(ExplorerPane::section(*preset->section));
        if (preset->changes) pane.set(ExplorerPane::changes());
        if (preset->search) search.set(*preset->search);
        if (preset->contents) scope.set(SearchScope::contents);
    }
    const BackupRepository repository(m_target.instanceFolder());
    // Not stopped with the window: it always runs to its end, and its result
    // is dropped when the window is gone.
    m_jobs.launch([this, repository, backupID = m_target.backupID,
                   locale = m_environment.locale](std::stop_token) -> BackgroundJobs::Continuation {
        std::shared_ptr<const BackupReader> opened;
        try {
            // A null result and an exception both leave opened empty, and the continuation still
            // runs with it.
            if (auto found = BackupReader::open(repository, backupID, locale)) {
                opened = std::make_shared<const BackupReader>(std::move(*found));
            }
        } catch (const std::exception&) {
            // A manifest of another backup: as unreadable.
        }
        // The backups of the instance this one names: other instances on
        // the same host share the folder.
        std::vector<BackupManifest> complete =
            repository.completeBackups(opened ? std::optional(opened->manifest().instance) : std::nullopt);
        // Backups are set before the reader. restartListing then starts the first listing, which
        // startListing skips while there is no reader.
        return [this, opened = std::move(opened), complete = std::move(complete)]() mutable {
            backups.set(std::move(complete));
            reader.set(std::move(opened));
            restartListing();
        };
    });
}

void ExplorerModel::selectPane(std::optional<ExplorerPane> chosen) {
    // Choosing the same pane again does nothing. A new pane clears the section filter chosen for
    // the old listing.
    if (!pane.set(std::move(chosen))) return;
    sectionFilter.set(std::nullopt);
    // Refiltering the old rows shows the cleared filter at once, until restartListing's result
    // replaces the rows.
    refilter();
    restartListing();
}

void ExplorerModel::setSearch(std::string text) {
    if (search.set(std::move(text))) restartListing();
}

void ExplorerModel::setScope(SearchScope chosen) {
    if (scope.set(chosen)) restartListing();
}

void ExplorerModel::setChangeFilter(std::optional<BackupReader::ChangeKind> kind) {
    if (changeFilter.set(kind)) refilter();
}

void ExplorerModel::setSectionFilter(std::optional<std::string> sectionID) {
    if (sectionFilter.set(std::move(sectionID))) refilter();
}

void ExplorerModel::select(std::optional<BackupReader::Entry> chosen) { entry.set(std::move(chosen)); }

bool ExplorerModel::isSearching() const { return !trimmedQuery(search.get()).empty(); }

void ExplorerModel::stopListing() {
    // Does nothing when no listing is active.
    if (!m_listing) return;
    if (m_listing->quiet) m_environment.mainThread.stopTimer(*m_listing->quiet);
    if (m_listing->poll) m_environment.mainThread.stopTimer(*m_listing->poll);
    // Requesting a stop does not wait for the worker. Because m_listing is reset here, the
    // generation check in finishListing drops the worker's result.
    m_listing->worker.request_stop();
    m_listing.reset();
}

void ExplorerModel::restartListing() {
    stopListing();
    // The generation grows on every restart, so only the newest listing's timer and result match.
    startListing(++m_generation);
}

void ExplorerModel::startListing(std::uint64_t generation) {
    if (!reader.get()) return;  // the listing after loading comes
    m_listing = std::make_unique<Listing>();
    m_listing->generation = generation;
    // An empty query lists at once. A query first waits a quiet period, with one length for
    // contents searches and another for name searches.
    if (trimmedQuery(search.get()).empty()) {
        runListing(generation);
        return;
    }
    const auto quiet = scope.get() == SearchScope::contents ? kContentsQuiet : kNamesQuiet;
    // The one-shot timer does nothing if a newer listing has started since.
    m_listing->quiet = m_environment.mainThread.startTimer(quiet, false, [this, generation] {
        if (!m_listing || m_listing->generation != generation) return;
        // Clears the fired timer's ID so stopListing does not stop it again.
        m_listing->quiet.reset();
        runListing(generation);
    });
}

void ExplorerModel::runListing(std::uint64_t generation) {
    loading.set(true);
    progress.set(std::nullopt);
    auto sink = std::make_shared<ExplorerProgressSink>();
    m_listing->sink = sink;
    // A repeating timer copies the sink's latest value into progress. The worker writes only to
    // the sink, so progress is set only from this timer.
    m_listing->poll = m_environment.mainThread.startTimer(kProgressPoll, true, [this, sink] {
        if (auto value = sink->value()) progress.set(*value);
    });
    // The reader pointer, the pane, the trimmed text and the scope are captured by value, so the
    // listing works from a snapshot and not from the model's live values.
    m_listing->worker = m_jobs.launch(
        [this, generation, sink, current = reader.get(), chosen = pane.get(), text = trimmedQuery(search.get()),
         within = scope.get(), hook = m_environment.progressHookForTesting](std::stop_token stop) -> BackgroundJobs::Continuation {
            // Each progress report goes to the sink, and also to the test hook when one is set.
            const Report report = [&sink, &hook](ExplorerProgress progress) {
                sink->store(progress);
                if (hook) hook(progress);
            };
            Rows result = listRows(*current, chosen, text, within, report, stop);
            // The continuation carries the generation so finishListing can drop the result of a
            // listing that has since been replaced.
            return [this, generation, result = std::move(result)]() mutable {
                finishListing(generation, std::move(result));
            };
        });
}

ExplorerModel::Rows ExplorerModel::listRows(const BackupReader& reader, const std::optional<ExplorerPane>& pane,
                                            const std::string& text, SearchScope scope,
                                            const Report& report, std::stop_token stop) {
    // Checked in order: contents search, name search, then the pane, and an overview pane or no
    // pane gives an empty list. Only the contents search reports progress and takes the stop
    // token.
    if (!text.empty() && scope == SearchScope::contents) {
        return reader.searchContents(text, kContentLimit, stop,
                                     [&report](std::size_t done, std::size_t total) { report({done, total}); });
    }
    // A name search uses kNameLimit and ignores the pane.
    if (!text.empty()) return asRows(reader.search(text, kNameLimit));
    if (!pane || pane->kind == ExplorerPane::Kind::overview) return {};
    if (pane->kind == ExplorerPane::Kind::changes) return allChanges(reader);
    return asRows(reader.entries(pane->sectionID));
}

void ExplorerModel::finishListing(std::uint64_t generation, Rows result) {
    // Only the newest listing writes; an older one was stopped and is dropped.
    if (!m_listing || m_listing->generation != generation) return;
    // The result has come, so its timers are stopped and m_listing is cleared.
    stopListing();
    auto shown = std::make_shared<const Rows>(std::move(result));
    // Tells whether any shown row passes the given test.
    const auto hasRow = [&shown](const auto& matches) { return std::any_of(shown->begin(), shown->end(), matches); };
    // A selection that is no longer among the rows is cleared. For example, selecting entry X and
    // then searching for text that X does not match empties the selection.
    if (const auto& selected = entry.get();
        selected && !hasRow([id = selected->id()](const SearchHit& hit) { return hit.entry.id() == id; })) {
        entry.set(std::nullopt);
    }
    // Likewise, a section filter whose section has no rows left is cleared rather than hiding
    // every row.
    if (const auto& section = sectionFilter.get();
        section && !hasRow([&section](const SearchHit& hit) { return hit.entry.sectionID == *section; })) {
        sectionFilter.set(std::nullopt);
    }
    // rows is set before refilter, which reads it.
    rows.set(shown);
    refilter();
    loading.set(false);
    progress.set(std::nullopt);
    // A preset entry is matched by display name, only while nothing is selected, and the first
    // match wins.
    if (m_target.preset && m_target.preset->entry && !entry.get()) {
        const auto found = std::find_if(shown->begin(), shown->end(), [&](const SearchHit& hit) {
            return hit.entry.displayName() == *m_target.preset->entry;
        });
        if (found != shown->end()) entry.set(found->entry);
    }
}

void ExplorerModel::refilter() {
    const Rows& all = *rows.get();
    // Stores positions into rows, not copies. A row must pass both filters, and with neither
    // filter set every position is kept.
    auto positions = std::make_shared<std::vector<std::size_t>>();
    positions->reserve(all.size());
    const auto& kind = changeFilter.get();
    const auto& section = sectionFilter.get();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (kind && all[i].entry.change() != *kind) continue;
        if (section && all[i].entry.sectionID != *section) continue;
        positions->push_back(i);
    }
    visible.set(std::move(positions));
}

std::vector<SearchHit> ExplorerModel::visibleRows() const {
    std::vector<SearchHit> shown;
    // Copies each visible row through visibleRow, in listing order.
    for (std::size_t i = 0; i < visibleCount(); ++i) shown.push_back(visibleRow(i));
    return shown;
}

std::vector<ExplorerModel::SectionCount> ExplorerModel::sectionCounts() const {
    std::vector<SectionCount> counts;
    std::unordered_map<std::string, std::size_t> place;
    const auto& kind = changeFilter.get();
    // The counts follow the change filter but ignore the section filter, and sections appear in
    // the order they are first met. For rows in sections A, B, A the result is A:2, B:1.
    for (const SearchHit& hit : *rows.get()) {
        if (kind && hit.entry.change() != *kind) continue;
        const auto [found, added] = place.try_emplace(hit.entry.sectionID, counts.size());
        if (added) counts.push_back({hit.entry.sectionID, catalogTitle(hit.entry.sectionID), 0});
        ++counts[found->second].count;
    }
    return counts;
}

std::string ExplorerModel::allSectionsTitle() const {
    const auto& kind = changeFilter.get();
    const auto& all = *rows.get();
    // Only the change filter is applied, as in sectionCounts.
    const auto n = kind ? std::count_if(all.begin(), all.end(),
                                        [&](const SearchHit& hit) { return hit.entry.change() == *kind; })
                        : static_cast<std::ptrdiff_t>(all.size());
    return "All sections (" + std::to_string(n) + ")";
}

std::string ExplorerModel::sectionFilterTitle() const {
    if (const auto& section = sectionFilter.get()) {
        // A filter whose section has no counted rows falls back to the all-sections title.
        for (const SectionCount& count : sectionCounts()) {
            if (count.id == *section) return count.title + " (" + std::to_string(count.count) + ")";
        }
    }
    return allSectionsTitle();
}

bool ExplorerModel::isLocked() const {
    const auto& current = reader.get();
    // Locked needs a reader that is both encrypted and reports itself locked, so having no reader
    // counts as not locked.
    return current && current->isEncrypted() && current->isLocked();
}

std::string ExplorerModel::windowTitle() const {
    const auto& current = reader.get();
    return current ? current->manifest().instance.name : "Backup Explorer";
}

std::string ExplorerModel::windowSubtitle() const {
    const auto& current = reader.get();
    // Empty until a reader has loaded.
    return current ? backupTitle(current->manifest()) : std::string();
}

std::string ExplorerModel::backupTitle(const BackupManifest& manifest) const {
    // Formats the backup's finish time using the window's locale and time zone.
    return orlim::formatDate(manifest.finishedAt, orlim::DateStyle::Abbreviated, orlim::TimeStyle::Shortened,
                             m_environment.locale, m_environment.timeZone);
}

}  // namespace velto
