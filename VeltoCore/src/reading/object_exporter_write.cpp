// Writing offers to files, one at a time or a whole section into a folder.
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <variant>

#include <fcntl.h>

#include "reading/export_leftovers.hpp"
#include "reading/object_exporter_files.hpp"
#include "reading/replacing_file.hpp"
#include "veltocore/requests/download_error.hpp"
#include "veltocore/reading/object_exporter.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Less the umask, as every new file of the user's.
constexpr mode_t kDataMode = 0666;
constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kStoredFileMode = 0644;

std::string rowLabel(const IndexItem& item) {
    if (item.name && !item.name->empty()) return *item.name;
    if (item.id == "settings") return "Settings";
    return "#" + item.id;
}

// Writes a file through `fill`, created with the mode given.
using FileWriter = std::function<void(mode_t mode, const std::function<void(int fd)>& fill)>;

void writeOffer(const ObjectExport& offer, const fs::path& destination, const FileWriter& write, bool hold) {
    // A section export's temporary file stays locked until it has its name.
    orlim::fileio::FileDescriptor held;
    const auto holdIt = [&](int fd) {
        if (hold) held.reset(reading::holdExportTemporary(fd));
    };
    if (const auto* data = std::get_if<ObjectExport::Data>(&offer.content)) {
        write(data->executable ? kExecutableMode : kDataMode, [&](int fd) {
            holdIt(fd);
            reading::writeAll(fd, data->bytes, destination);
        });
    } else if (const auto* stored = std::get_if<ObjectExport::StoredFile>(&offer.content)) {
        write(kStoredFileMode, [&](int fd) {
            holdIt(fd);
            reading::copyContents(stored->location, fd, destination);
        });
    } else {
        const auto& missing = std::get<ObjectExport::NotInBackup>(offer.content);
        throw DownloadError::noSource(missing.fileName + " is not in this backup");
    }
}

}  // namespace

void ObjectExporter::write(const ObjectExport& offer, const fs::path& destination) {
    writeOffer(
        offer, destination,
        [&](mode_t mode, const std::function<void(int fd)>& fill) { reading::writeFile(destination, mode, fill); },
        false);
}

ObjectExporter::SectionExportResult ObjectExporter::exportSection(std::string_view sectionID,
                                                                  const BackupReader& reader,
                                                                  const fs::path& folder) {
    fs::create_directories(folder);
    // What exports killed part-way left here would otherwise stay for good.
    reading::removeExportLeftovers(folder);
    // Every file is written in the folder as it is now, each step without a
    // lookup of its path.
    const orlim::fileio::FileDescriptor folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        throw fs::filesystem_error("cannot open", folder, std::error_code(errno, std::generic_category()));
    }
    const bool native = hasNativeExport(sectionID);
    exporting::PackageFiles files(reader);
    const ObjectStore store(reader.repository().instanceDirectory(), std::nullopt, std::nullopt);
    std::set<std::string> used;
    SectionExportResult result;
    // Every file is whole before it has its name; new ones are flushed
    // together once all are written: one flush of the file system instead of
    // two per file.
    orlim::fileio::DeferredFlush deferred;
    // Temporary names drawn once per export, then counted.
    const std::string tagPrefix = reading::exportTemporaryTagPrefix();
    std::string tag;
    const auto exportRow = [&](const BackupReader::Entry& entry) {
        if (entry.removed || entry.error) return;
        const std::vector<ObjectExport> offers = exporting::offers(entry, reader, store, files);
        const ObjectExport* chosen = nullptr;
        for (const ObjectExport& offer : offers) {
            if (std::holds_alternative<ObjectExport::NotInBackup>(offer.content)) continue;
            if (native && offer.title.starts_with("JSON")) continue;
            chosen = &offer;
            break;
        }
        if (!chosen) {
            result.skipped.push_back(rowLabel(entry.item));
            return;
        }
        tag = tagPrefix;
        tag += std::to_string(result.written);
        const std::string name = unique(chosen->fileName, used);
        writeOffer(
            *chosen, folder / name,
            [&](mode_t mode, const std::function<void(int fd)>& fill) {
                reading::writeFileAt(folderFd.get(), folder, name, mode, fill, deferred, tag);
            },
            true);
        ++result.written;
    };
    try {
        for (const BackupReader::Entry& entry : reader.entries(sectionID)) exportRow(entry);
    } catch (...) {
        // What was written is on disk however the export ends.
        try {
            deferred.flush();
        } catch (const fs::filesystem_error&) {
        }
        throw;
    }
    deferred.flush();
    return result;
}

}  // namespace velto
