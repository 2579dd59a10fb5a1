// One backup run of one instance. The static operations below are the run's
// fixed-point helpers (privileges, run order, the resume bookkeeping of
// summaries.json and the journal, publishing a staged backup); they share no
// state and are safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/journal_entry.hpp"
#include "veltocore/archive/section_index.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "veltocore/engine/jamf_requesting.hpp"
#include "veltocore/engine/section_definition.hpp"

namespace velto {

class BackupEngine {
public:
    // Section id -> item id -> the item an interrupted attempt finished.
    using JournaledItems = std::map<std::string, std::map<std::string, IndexItem>>;

    struct PackageFileCounts {
        std::int64_t files = 0;            // items whose file has a SHA-256
        std::int64_t filesDownloaded = 0;  // items whose file was downloaded in this run
        bool operator==(const PackageFileCounts&) const = default;
    };

    static constexpr const char* kSummariesFile = "summaries.json";

    // The API role's privileges from "api/v1/auth" (account.privileges, else
    // the top-level privileges), sorted by code point. Sent through `client`
    // (the run's pipeline) like every other request. Nothing when the request
    // fails, the body is not JSON or neither list names anything; never throws.
    static std::optional<std::vector<std::string>> readPrivileges(JamfRequesting& client, std::stop_token stop);

    // Every other kind first, then the device sections, then the package
    // binaries; otherwise the input order is kept.
    static std::vector<SectionDefinition> runOrder(const std::vector<SectionDefinition>& sections);

    // The summaries recorded in <directory>/summaries.json by id (the later of
    // two with one id wins); empty when the file is missing or damaged.
    static std::map<std::string, SectionSummary> loadSummaries(const std::filesystem::path& directory);
    // Writes the summaries of the sections in `order`, in that order,
    // atomically to <directory>/summaries.json. Throws the encoding or
    // file-system error.
    static void saveSummaries(const std::map<std::string, SectionSummary>& summaries,
                              const std::vector<SectionDefinition>& order, const std::filesystem::path& directory);

    // The journal's entries by section and item id; the last entry of an item wins.
    static JournaledItems groupJournal(const std::vector<JournalEntry>& entries);

    // Copies a complete backup built in `staged` into the instance folder:
    // into backups/<backupID>.partial (replacing a leftover of an earlier
    // attempt) with manifest.json copied last, then one rename to
    // backups/<backupID>. A folder there without manifest.json is never taken
    // for a finished backup, so a failure at any step leaves nothing that
    // looks complete. Throws the first file-system error; what was copied
    // stays in the .partial folder. `staged` is left as it is.
    static void publishBackup(const std::filesystem::path& staged, const BackupRepository& repository,
                              const std::string& backupID);

    // The two package-file totals of a manifest from the backup's
    // "packageFiles" index; both 0 without one.
    static PackageFileCounts packageFileCounts(const std::optional<SectionIndex>& packageFiles);
};

}  // namespace velto
