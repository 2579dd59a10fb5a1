/*
 * Finds a few sealed section indexes already in an instance folder so that a data key can be
 * tested against them. find tries the complete backups in the order completeBackups gives them,
 * and takes up to kLimit sealed indexes from the first encrypted backup that yields any. Failing
 * that, it takes them from the <ID>.partial folder with the greatest name in the backups
 * directory, and then from the staging folder. Every read goes through sealedFile, which caps the
 * size and drops anything not sealed. checkOpensWith tries the blobs one at a time and throws only
 * when none opens.
 */
#include "engine/sealed_sample.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include <orlim/file_io.hpp>

#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_encryption_error.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Read as every index is: a link, a FIFO or a device in its place is refused,
// never waited on or read without end.
std::optional<std::string> sealedFile(const fs::path& file) {
    std::error_code error;
    // The file sits in <backup>/sections/, so its grandparent is the backup folder, and the root
    // used to confine the read is derived from it. Reads are capped at maxIndexBytes.
    auto bytes = archive::readInside(archive::rootOfBackupFolder(file.parent_path().parent_path()), file,
                                     BackupFormat::maxIndexBytes, error);
    // An unreadable file and a plain file both count as absent, because a plain index says nothing
    // about the key.
    if (!bytes || !BackupCipher::isSealed(*bytes)) return std::nullopt;
    return bytes;
}

// The first sealed indexes among the sections of an interrupted backup's
// work folder, in name order.
std::vector<std::string> sealedIndexesOfPartial(const fs::path& work) {
    std::vector<std::string> names;
    std::vector<std::string> blobs;
    if (!orlim::fileio::tryListNames(work / BackupFormat::sectionsFolder, names)) return blobs;
    // Name order makes the sample the same whatever order the listing returns.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (blobs.size() == SealedSample::kLimit) break;
        // Hidden files and names not ending in .json are skipped.
        if (name.front() == '.' || !orlim::fileio::endsWith(name, ".json")) continue;
        if (auto bytes = sealedFile(work / BackupFormat::sectionsFolder / name)) blobs.push_back(std::move(*bytes));
    }
    return blobs;
}

// The newest interrupted backup of a folder holding <ID>.partial folders.
std::optional<SealedSample> newestPartial(const fs::path& folder) {
    std::vector<std::string> names;
    if (!orlim::fileio::tryListNames(folder, names)) return std::nullopt;
    // Names are sorted descending, so the first valid <ID>.partial met has the greatest name.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const auto& name : names) {
        if (!orlim::fileio::endsWith(name, BackupFormat::partialSuffix)) continue;
        const std::string id = name.substr(0, name.size() - BackupFormat::partialSuffix.size());
        if (!BackupFormat::isBackupID(id)) continue;
        auto blobs = sealedIndexesOfPartial(folder / name);
        // Only the first valid partial folder is tried. If it has no sealed index, older partials
        // in the same folder are not consulted.
        if (blobs.empty()) return std::nullopt;
        return SealedSample{id, std::move(blobs)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<SealedSample> SealedSample::find(const BackupRepository& repository,
                                               const std::optional<fs::path>& staging) {
    for (const auto& manifest : repository.completeBackups()) {
        // Plain backups are skipped, and so is any ID that is not a single path component, since
        // the ID becomes a directory name.
        if (!manifest.encryption || !BackupFormat::isPathComponent(manifest.backupID)) continue;
        const fs::path sections = repository.backupDirectory(manifest.backupID) / BackupFormat::sectionsFolder;
        SealedSample sample{manifest.backupID, {}};
        for (const auto& section : manifest.sections) {
            if (sample.blobs.size() == kLimit) break;
            if (!section.index || !BackupFormat::isPathComponent(section.id)) continue;
            if (auto bytes = sealedFile(sections / (section.id + ".json"))) sample.blobs.push_back(std::move(*bytes));
        }
        // The first backup with at least one sealed blob wins. A backup whose indexes were all
        // plain or unreadable falls through to the next one.
        if (!sample.blobs.empty()) return sample;
    }
    if (auto sample = newestPartial(repository.backupsDirectory())) return sample;
    // Staging is searched only when the backups directory yields nothing.
    if (staging) return newestPartial(*staging);
    return std::nullopt;
}

void SealedSample::checkOpensWith(const BackupCipher& cipher) const {
    for (const auto& blob : blobs) {
        try {
            (void)cipher.open(blob);
            return;
        } catch (const std::exception&) {
        }
    }
    throw BackupEncryptionError::damaged("encryption.json cannot be read: its data key does not open backup " +
                                         backupID);
}

}  // namespace velto
