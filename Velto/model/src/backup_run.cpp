/*
 * Tracks the live state of one backup run as observable values updated from backup events. apply
 * dispatches on the event's type and updates the section list, per-section progress, finished
 * summaries, byte totals, notes and cleanup result. fraction derives overall progress from these
 * values. Retry notes are counted at the tail of the notes list so clearRetryLine can remove them.
 */
#include "veltomodel/backup_run.hpp"

#include <algorithm>

#include <orlim/byte_count.hpp>

namespace velto {

BackupRun::BackupRun(orlim::Uuid instanceID, bool startedLate, bool isSimulation, orlim::SysTime startedAt)
    : instanceID(instanceID), startedAt(startedAt), startedLate(startedLate), isSimulation(isSimulation) {}

void BackupRun::apply(const BackupEvent& event) {
    if (const auto* started = event.as<BackupEvent::Started>()) {
        backupID.set(started->backupID);
        resumed.set(started->resumed);
        sections.set(started->sections);
        // Only a connecting status moves to running; any other status at the Started event is
        // kept.
        if (status->kind == Status::Kind::connecting) {
            status.set(Status::of(Status::Kind::running));
        }
    } else if (const auto* sectionStarted = event.as<BackupEvent::SectionStarted>()) {
        current.set(sectionStarted->section);
    } else if (const auto* sectionProgress = event.as<BackupEvent::SectionProgress>()) {
        // Later progress for the same section replaces the earlier done and total pair.
        progress.modify([&](auto& map) { map[sectionProgress->id] = {sectionProgress->done, sectionProgress->total}; });
    } else if (const auto* finished = event.as<BackupEvent::SectionFinished>()) {
        summaries.modify([&](auto& map) { map[finished->summary.id] = finished->summary; });
        // Clears the current section only when it is the one that finished, so a finish for
        // another section leaves the current one shown.
        if (current.get() && current.get()->id == finished->summary.id) {
            current.set(std::nullopt);
        }
    } else if (const auto* expected = event.as<BackupEvent::BytesExpected>()) {
        bytesExpected.set(*bytesExpected + expected->bytes);
    } else if (const auto* transferred = event.as<BackupEvent::BytesTransferred>()) {
        bytesDone.set(*bytesDone + transferred->bytes);
    } else if (const auto* note = event.as<BackupEvent::Note>()) {
        notes.modify([&](auto& list) {
            list.push_back(note->text);
            // Keeps only the newest kMaxNotes entries by erasing from the front.
            if (list.size() > kMaxNotes) {
                list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxNotes));
            }
            // Counts consecutive retry notes at the tail. The count is capped at the list length
            // so trimming cannot leave it larger than the list, and any non-retry note resets it
            // to 0.
            m_trailingRetries = note->retry ? std::min(m_trailingRetries + 1, list.size()) : 0;
        });
    } else if (const auto* retention = event.as<BackupEvent::Retention>()) {
        cleanup.set(retention->result);
        if (!retention->result.removedBackups.empty()) {
            // appendNote also resets the retry count, so the retention note ends any run of retry
            // lines.
            appendNote("Retention removed " + std::to_string(retention->result.removedBackups.size()) +
                       " old backup(s), freed " + orlim::formatByteCount(retention->result.bytesFreed) + ".");
        }
    }
}

double BackupRun::fraction() const {
    if (sections->empty()) {
        return 0;
    }
    // Finished sections count as whole sections and the current one adds its done/total share. For
    // example, 4 sections with 1 finished and the current at 50 of 200 give (1 + 0.25) / 4 =
    // 0.3125.
    double done = static_cast<double>(summaries->size());
    if (const auto& section = current.get()) {
        auto entry = progress->find(section->id);
        // A zero total adds nothing, which avoids dividing by zero.
        if (entry != progress->end() && entry->second.total > 0) {
            done += static_cast<double>(entry->second.done) / static_cast<double>(entry->second.total);
        }
    }
    // Capped at 1, since finished summaries plus the current share can exceed the number of
    // sections.
    return std::min(1.0, done / static_cast<double>(sections->size()));
}

void BackupRun::appendNote(std::string note) {
    notes.modify([&](auto& list) { list.push_back(std::move(note)); });
    m_trailingRetries = 0;
}

void BackupRun::clearRetryLine() {
    if (m_trailingRetries == 0) {
        return;
    }
    notes.modify([&](auto& list) {
        // Removes the trailing retry notes. The min covers a list that holds fewer notes than the
        // count.
        list.erase(list.end() - static_cast<std::ptrdiff_t>(std::min(m_trailingRetries, list.size())), list.end());
    });
    m_trailingRetries = 0;
}

}  // namespace velto
