// An instance folder written record by record with the archive's own writers,
// for reader tests that need exact indexes: a manifest per backup, section
// indexes and stored objects, sealed when the folder is encrypted.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orlim/clock.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/json.hpp>
#include <orlim/uuid.hpp>
#include <testsupport/temp_dir.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/section_index.hpp"

namespace velto::testing {

// Owns its own temporary directory with the instance folder inside. Once encrypt() has set the
// optional cipher, object and index writes are sealed.
class HandBuiltBackup {
public:
    // Backup IDs that BackupFormat can read as dates; manifest() takes its start time from them.
    static constexpr const char* kFirstID = "2025-03-01T100000Z";
    static constexpr const char* kSecondID = "2025-03-02T100000Z";

    // Creates the instance folder up front, so the repository and the writers have somewhere to
    // put files.
    HandBuiltBackup() { std::filesystem::create_directories(instance()); }

    std::filesystem::path instance() const { return m_dir / "jamf.test"; }
    BackupRepository repository() const { return BackupRepository(instance()); }

    // Makes the folder encrypted with a fresh test key and keeps it unlocked.
    void encrypt() {
        // Generates a new key on each call, so two HandBuiltBackup objects never share keys.
        m_keys = std::make_shared<InMemoryKeyProvider>(std::vector{orlim::P256PrivateKey::generate()});
        // A fixed clock keeps prepare's date input independent of the wall clock.
        const orlim::ManualClock clock(*BackupFormat::dateFromBackupID(kFirstID));
        // From here on every write through this object is sealed; anything written before
        // encrypt() stays plain.
        m_cipher = BackupEncryption::prepare(instance(), *m_keys, std::nullopt, clock);
    }
    // Forgets every unlocked key, as a process without the organisation key.
    void lock() const { BackupEncryption::forgetKeys(); }
    // Dereferences m_keys, so encrypt() must have run first.
    void unlock() const { BackupEncryption::unlock(instance(), *m_keys); }
    const std::optional<BackupCipher>& cipher() const { return m_cipher; }

    std::string putObject(const orlim::Json& value) const { return putBytes(value.dump()); }
    std::string putBytes(const std::string& bytes) const {
        // Returns the store's name for the bytes, which is what the reader's json() and rawJSON()
        // take.
        return ObjectStore(instance(), std::nullopt, m_cipher).putObject(bytes);
    }

    std::filesystem::path indexFile(const std::string& backupID, const std::string& section) const {
        // The layout backups/<id>/sections/<section>.json matches the "sections/<id>.json" path
        // that summary() records, relative to the backup folder.
        return instance() / "backups" / backupID / "sections" / (section + ".json");
    }
    void writeIndex(const std::string& backupID, const SectionIndex& index) const {
        BackupRepository::writeIndex(index, indexFile(backupID, index.sectionID), m_cipher);
    }

    BackupManifest manifest(const std::string& backupID, std::vector<SectionSummary> sections,
                            std::optional<std::string> parent = std::nullopt) const {
        BackupManifest manifest;
        // The format version follows whether a cipher is set, so encrypted and plain manifests
        // differ in version.
        manifest.formatVersion = m_cipher ? BackupFormat::encryptedFormatVersion : BackupFormat::formatVersion;
        manifest.backupID = backupID;
        // A fixed instance identity, so every manifest written here names the same instance.
        manifest.instance.id = *orlim::Uuid::parse("6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B");
        manifest.instance.name = "Test Jamf Pro";
        manifest.instance.url = "https://jamf.test";
        manifest.instance.slug = "jamf.test";
        manifest.veltoVersion = "1.0-test";
        // startedAt and finishedAt both come from the date in the backup ID.
        manifest.startedAt = *BackupFormat::dateFromBackupID(backupID);
        manifest.finishedAt = manifest.startedAt;
        manifest.parentBackupID = std::move(parent);
        manifest.sections = std::move(sections);
        if (m_cipher) {
            // An empty encryption reference marks the manifest as belonging to an encrypted
            // backup.
            manifest.encryption = BackupManifest::EncryptionRef{};
        }
        return manifest;
    }
    void writeManifest(const BackupManifest& manifest, std::optional<std::string> folder = std::nullopt) const {
        // `folder` lets a manifest be written under a different backup's folder, producing the
        // mismatch one test needs.
        manifest.writeTo(instance() / "backups" / folder.value_or(manifest.backupID));
    }

    // The defaults give a complete section with an index path, titled with its own ID.
    static SectionSummary summary(const std::string& id, ChangeCounts counts = {}, bool withIndex = true,
                                  SectionSummary::Status status = SectionSummary::Status::complete) {
        SectionSummary summary;
        summary.id = id;
        summary.title = id;
        summary.status = status;
        summary.counts = counts;
        if (withIndex) {
            summary.index = "sections/" + id + ".json";
        }
        return summary;
    }

    // Items default to no stored objects and the "new" change.
    static IndexItem item(const std::string& id, std::optional<std::string> name,
                          std::map<std::string, std::string> objects = {},
                          IndexItem::Change change = IndexItem::Change::new_) {
        IndexItem item;
        item.id = id;
        item.name = std::move(name);
        item.objects = std::move(objects);
        item.change = change;
        return item;
    }

private:
    TempDir m_dir;
    std::shared_ptr<InMemoryKeyProvider> m_keys;
    std::optional<BackupCipher> m_cipher;
};

}  // namespace velto::testing
