// The state of one backup run that the engine hands to every section runner
// and to the package-file code. Built once per run; its fields do not change
// after that, and copies share the pipeline, journal, counters and audit log,
// which are all safe to use from many threads. The event sink may be called
// from worker threads; events of one section are sent in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/locked.hpp>

#include "veltocore/archive/backup_cipher.hpp"
#include "archive/backup_journal.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/audit/audit_log.hpp"
#include "veltocore/engine/backup_event.hpp"
#include "veltocore/engine/backup_job.hpp"
#include "engine/parent_items.hpp"
#include "veltocore/requests/request_pipeline.hpp"
#include "veltocore/packages/file_downloader.hpp"

namespace velto {

struct RunContext {
    using EventSink = BackupEventSink;
    using Counter = orlim::Locked<std::int64_t>;

    BackupJob job;
    ObjectStore store;  // with the run's overlay and cipher
    BackupRepository repository;
    std::shared_ptr<RequestPipeline> pipeline;
    std::shared_ptr<BackupJournal> journal;
    std::filesystem::path partial;  // the run's work folder
    std::optional<std::string> parentID;
    // Section id -> item id -> the items an interrupted attempt finished.
    std::map<std::string, std::map<std::string, IndexItem>> journaled;
    FileDownloader downloader;
    std::shared_ptr<Counter> bytes;         // bytes downloaded in this run
    std::shared_ptr<Counter> pendingBytes;  // bytes a simulation would download
    std::shared_ptr<AuditLog> audit;
    std::optional<BackupCipher> cipher;  // absent when the run is not sealed
    // Objects recorded in the parent may be reused: the parent is sealed
    // exactly when this run is.
    bool reuseParentObjects = false;
    EventSink onEvent;

    bool isSimulation() const { return job.isSimulation(); }

    // The parent backup's index of `sectionID`, opened with the instance
    // folder's unlocked cipher when it is sealed. Nothing without a parent,
    // when the index is missing, unreadable or undecodable, or when it is
    // sealed and no key of this process opens the folder. Never throws.
    std::optional<SectionIndex> parentIndex(std::string_view sectionID) const;
    // The same index's items, packed for change detection; empty whenever
    // parentIndex would give nothing. Never throws.
    ParentItems parentItems(std::string_view sectionID) const;
};

}  // namespace velto
