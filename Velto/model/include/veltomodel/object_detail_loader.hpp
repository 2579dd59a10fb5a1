// Loads the content of the detail pane for the selected row on a background
// thread. Every selection gets a new generation; a result that arrives for
// an earlier one is dropped, so a slow description of a row the user has left
// never replaces the pane of the row now selected. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <veltocore/reading/backup_reader.hpp>

#include "veltomodel/main_thread.hpp"
#include "veltomodel/object_detail_content.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class ObjectDetailLoader {
public:
    explicit ObjectDetailLoader(MainThread& mainThread);

    // Null while the selected row loads, or when nothing is selected.
    Observed<std::shared_ptr<const ObjectDetailContent>> content;

    // Shows `entry` of `reader`: the content goes null at once and is set
    // when the background description is done.
    void select(std::shared_ptr<const BackupReader> reader, BackupReader::Entry entry);
    void clear();

    const std::optional<BackupReader::Entry>& entry() const { return m_entry; }
    const std::shared_ptr<const BackupReader>& reader() const { return m_reader; }
    bool isLoading() const { return m_entry && !*content; }
    std::uint64_t generation() const { return m_generation; }

private:
    std::shared_ptr<const BackupReader> m_reader;
    std::optional<BackupReader::Entry> m_entry;
    std::uint64_t m_generation = 0;
    // Last: gone first, so nothing its jobs return reaches this.
    BackgroundJobs m_worker;
};

}  // namespace velto
