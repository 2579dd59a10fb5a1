// The resume state of an unfinished backup, state.json in its partial
// folder: which backup it is, what it is compared with, its options, the
// requests made so far and whether it is sealed. A plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

#include "veltocore/archive/instance_descriptor.hpp"
#include "veltocore/catalog/backup_options.hpp"

namespace velto {

struct PartialBackupState {
    std::string backupID;
    orlim::SysTime startedAt;
    std::optional<std::string> parentBackupID;
    BackupOptions options;
    std::int64_t requests = 0;
    // Absent reads as not encrypted.
    std::optional<bool> encrypted;
    // The time earlier attempts that ended (interrupted, failed) spent; an
    // attempt that was killed adds nothing. Absent reads as 0.
    std::int64_t earlierAttemptsSeconds = 0;
    // The instance whose run made it, as its manifest will name it: in a
    // folder that instances on one host share, nothing else tells whose a
    // first backup is. Absent in states written before it was recorded.
    std::optional<InstanceDescriptor> instance;

    PartialBackupState() = default;
    PartialBackupState(std::string backupID, orlim::SysTime startedAt, std::optional<std::string> parentBackupID,
                       BackupOptions options, std::int64_t requests);

    orlim::Json toJson() const;
    // Throws orlim::JsonError.
    static PartialBackupState fromJson(const orlim::JsonReader& json);

    // Writes <partial folder>/state.json atomically. Throws the encoder's or
    // the file system's error; the earlier file stays intact then.
    void save(const std::filesystem::path& partialDirectory) const;
    // Nothing when state.json is missing, unreadable or does not decode.
    static std::optional<PartialBackupState> load(const std::filesystem::path& partialDirectory);

    friend bool operator==(const PartialBackupState&, const PartialBackupState&) = default;
};

}  // namespace velto
