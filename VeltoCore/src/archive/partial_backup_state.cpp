/*
 * Saves and loads the state of an unfinished backup as a JSON file in its partial folder. toJson
 * writes optional members only when they are set, and fromJson reads their absence back as unset,
 * so such a file round-trips. load turns an unreadable file or malformed JSON into nothing instead
 * of an error.
 */
#include "veltocore/archive/partial_backup_state.hpp"

#include <algorithm>

#include <orlim/file_io.hpp>
#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/atomic_write.hpp"

namespace velto {

PartialBackupState::PartialBackupState(std::string backupID, orlim::SysTime startedAt,
                                       std::optional<std::string> parentBackupID, BackupOptions options,
                                       std::int64_t requests)
    : backupID(std::move(backupID)),
      startedAt(startedAt),
      parentBackupID(std::move(parentBackupID)),
      options(std::move(options)),
      requests(requests) {}

orlim::Json PartialBackupState::toJson() const {
    orlim::Json json = orlim::Json::object();
    json["backupID"] = backupID;
    json["startedAt"] = BackupFormat::encodeDate(startedAt);
    if (parentBackupID) {
        json["parentBackupID"] = *parentBackupID;
    }
    json["options"] = options.toJson();
    json["requests"] = requests;
    if (encrypted) {
        json["encrypted"] = *encrypted;
    }
    // Zero and negative values are left out, and fromJson reads a missing key as 0.
    if (earlierAttemptsSeconds > 0) {
        json["earlierAttemptsSeconds"] = earlierAttemptsSeconds;
    }
    if (instance) {
        json["instance"] = instance->toJson();
    }
    return json;
}

PartialBackupState PartialBackupState::fromJson(const orlim::JsonReader& json) {
    PartialBackupState state;
    state.backupID = json.string("backupID");
    state.startedAt = BackupFormat::decodeDate(json.at("startedAt"));
    state.parentBackupID = json.optionalString("parentBackupID");
    state.options = BackupOptions::fromJson(json.at("options"));
    state.requests = json.int64("requests");
    state.encrypted = json.optionalBoolean("encrypted");
    // Clamped so a stored -5 reads as 0, the same as a missing key.
    state.earlierAttemptsSeconds = std::max<std::int64_t>(0, json.optionalInt64("earlierAttemptsSeconds").value_or(0));
    if (std::optional<orlim::JsonReader> instance = json.find("instance")) {
        state.instance = InstanceDescriptor::fromJson(*instance);
    }
    return state;
}

void PartialBackupState::save(const std::filesystem::path& partialDirectory) const {
    // Writes to the same file name that load reads back.
    archive::writeInBackupFolder(partialDirectory, BackupFormat::stateFile, BackupFormat::encode(toJson()));
}

std::optional<PartialBackupState> PartialBackupState::load(const std::filesystem::path& partialDirectory) {
    std::optional<std::string> bytes =
        archive::readInside(archive::rootOfBackupFolder(partialDirectory), partialDirectory / BackupFormat::stateFile);
    if (!bytes) {
        return std::nullopt;
    }
    // Only JsonError is turned into nothing; any other exception from decoding passes to the
    // caller.
    try {
        const orlim::Json doc = BackupFormat::decode(*bytes);
        return fromJson(orlim::JsonReader(doc));
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace velto
