// The record of one complete backup, backups/<backup ID>/manifest.json: which
// instance, when, by which program version, against which parent backup, with
// which options, how each section ended, the run's numbers and whether the
// backup is encrypted. Never sealed. A plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

#include "veltocore/archive/instance_descriptor.hpp"
#include "veltocore/archive/section_summary.hpp"
#include "veltocore/catalog/backup_options.hpp"

namespace velto {

struct BackupManifest {
    enum class Status { complete, completeWithWarnings };

    struct EncryptionRef {
        std::string scheme = "VELTO-AEAD-v1";
        std::vector<std::string> keyIDs;  // in the order of encryption.json's keys

        orlim::Json toJson() const;
        static EncryptionRef fromJson(const orlim::JsonReader& json);
        friend bool operator==(const EncryptionRef&, const EncryptionRef&) = default;
    };

    struct Totals {
        std::int64_t objects = 0;
        std::int64_t newOrChangedObjects = 0;
        std::int64_t files = 0;
        std::int64_t filesDownloaded = 0;
        std::int64_t bytesDownloaded = 0;
        std::int64_t requests = 0;

        orlim::Json toJson() const;
        static Totals fromJson(const orlim::JsonReader& json);
        friend bool operator==(const Totals&, const Totals&) = default;
    };

    int formatVersion = 0;  // BackupFormat::formatVersion, or encryptedFormatVersion
    std::string backupID;
    InstanceDescriptor instance;
    std::optional<std::string> jamfProVersion;
    std::string veltoVersion;
    orlim::SysTime startedAt;   // stored to the whole second
    orlim::SysTime finishedAt;  // stored to the whole second
    Status status = Status::complete;
    std::optional<std::string> parentBackupID;
    std::optional<std::vector<std::string>> privileges;
    BackupOptions options;
    std::vector<SectionSummary> sections;
    Totals totals;
    std::optional<EncryptionRef> encryption;
    // Of a resumed backup: the time its attempts spent, without the time
    // between them ("attemptsSeconds"); absent for a backup of one attempt.
    std::optional<std::int64_t> attemptsSeconds;

    // How long the backup took: attemptsSeconds when present, else
    // finishedAt minus startedAt; never negative.
    std::chrono::seconds duration() const;

    static std::string_view rawValue(Status status);
    // Exact raw values only; nothing for any other text.
    static std::optional<Status> parseStatus(std::string_view rawValue);

    // Empty optional fields are left out, never written as null.
    orlim::Json toJson() const;
    // Every required key of the manifest and its nested records must be
    // present with the right type; unknown keys are ignored; the format
    // version is not checked. The backup IDs must have the backup ID form, so
    // that they can name folders. Throws orlim::JsonError.
    static BackupManifest fromJson(const orlim::JsonReader& json);

    // The bytes of manifest.json.
    std::string encode() const;
    // Nothing when the bytes are not a readable manifest.
    static std::optional<BackupManifest> decode(std::string_view bytes);
    // Writes manifest.json into `backupFolder` atomically and durably: a
    // backup counts as complete once its manifest is there, so it must not be
    // lost or left empty by a crash after the run has removed its journal.
    // Throws what the write throws.
    void writeTo(const std::filesystem::path& backupFolder) const;

    friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

}  // namespace velto
