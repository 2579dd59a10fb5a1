/*
 * Turns a BackupRun into the values its panel shows. The title comes from the status kind, the
 * simulation flag and a few flags of the run. Progress, current section and file counts appear
 * only while the run is active. Skip and failure texts appear only for their kinds. Section lines
 * follow the run's section order. Buttons are set only for a finished run.
 */
#include "veltomodel/run_panel_content.hpp"

#include <algorithm>

#include <orlim/byte_count.hpp>
#include <orlim/date_formatting.hpp>

namespace velto {

// For a running state, a simulation takes precedence, then a resumed run, then a late scheduled
// start.
std::string RunPanelContent::titleOf(const BackupRun& run) {
    using Kind = BackupRun::Status::Kind;
    const bool simulation = run.isSimulation;
    switch (run.status->kind) {
        case Kind::connecting:
            return "Connecting…";
        case Kind::running:
            if (simulation) return "Simulating — reading and comparing, nothing is written…";
            if (run.resumed.get()) return "Continuing interrupted backup…";
            if (run.startedLate) return "Scheduled backup (started late)…";
            return "Backing up…";
        case Kind::paused:
            return "Paused";
        case Kind::finished:
            if (simulation) return "Simulation finished";
            // The warning title needs a manifest whose status is completeWithWarnings; a finished
            // run without a manifest reads as plain complete.
            if (run.status->manifest && run.status->manifest->status == BackupManifest::Status::completeWithWarnings) {
                return "Backup complete with warnings";
            }
            return "Backup complete";
        case Kind::failed:
            return simulation ? "Simulation failed" : "Backup failed";
        case Kind::skipped:
            return "Scheduled backup skipped";
        case Kind::cancelled:
            return simulation ? "Simulation stopped" : "Stopped — the next backup continues from here";
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

std::optional<std::string> RunPanelContent::filesText(std::int64_t expected, std::int64_t done,
                                                      std::string_view locale) {
    // When both counts are zero or below there is nothing to show.
    if (expected <= 0 && done <= 0) {
        return std::nullopt;
    }
    // The total is never below what is done. For example, done 120 MB of an expected 100 MB reads
    // "120 MB of 120 MB", up to formatting.
    return "Files: " + orlim::formatByteCount(done, locale) + " of " +
           orlim::formatByteCount(std::max(expected, done), locale);
}

RunPanelContent RunPanelContent::of(const BackupRun& run, std::string_view locale, std::string_view timeZone) {
    using Kind = BackupRun::Status::Kind;
    const BackupRun::Status& status = run.status.get();
    RunPanelContent content;
    content.title = titleOf(run);
    content.time = orlim::formatDate(run.startedAt, orlim::DateStyle::Omitted, orlim::TimeStyle::Shortened, locale,
                                     timeZone);
    if (status.isActive()) {
        content.showsProgress = true;
        content.fraction = run.fraction();
        if (const auto& current = run.current.get()) {
            std::string text = current->title;
            const auto entry = run.progress->find(current->id);
            // A count is added only when the section has a total of at least 1, so no "0 of 0"
            // appears; e.g. "Mail — 3 of 10".
            if (entry != run.progress->end() && entry->second.total >= 1) {
                text += " — " + std::to_string(entry->second.done) + " of " + std::to_string(entry->second.total);
            }
            content.currentSection = std::move(text);
        }
        content.files = filesText(run.bytesExpected.get(), run.bytesDone.get(), locale);
    }
    if (status.kind == Kind::skipped) {
        content.skipReason = status.message;
    }
    if (status.kind == Kind::failed) {
        content.failure = status.message;
        // The note about kept data applies only to real backups, never to simulations.
        content.keptDataNote = !run.isSimulation && run.keptFetchedData.get();
    }
    if (!run.summaries->empty()) {
        // The count is of sections with a summary against all sections. Lines follow section order
        // and skip sections that have no summary or are disabled.
        content.sectionsTitle = "Sections (" + std::to_string(run.summaries->size()) + " of " +
                                std::to_string(run.sections->size()) + ")";
        for (const SectionDefinition& section : run.sections.get()) {
            const auto summary = run.summaries->find(section.id);
            if (summary != run.summaries->end() && summary->second.status != SectionSummary::Status::disabled) {
                content.sections.push_back(SectionLine::of(summary->second));
            }
        }
    }
    if (!run.notes->empty()) {
        content.lastNote = run.notes->back();
    }
    if (status.kind == Kind::finished) {
        // A stored simulation result takes precedence over reports; a finished backup whose
        // reports are not ready gets no buttons.
        if (run.simulation.get()) {
            content.buttons = Buttons::showResult;
        } else if (run.reportsReady.get()) {
            content.buttons = Buttons::reports;
        }
    }
    return content;
}

}  // namespace velto
