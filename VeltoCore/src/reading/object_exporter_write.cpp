// Writing offers to files, one at a time or a whole section into a folder.
#include <variant>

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

}  // namespace

void ObjectExporter::write(const ObjectExport& offer, const fs::path& destination) {
    if (const auto* data = std::get_if<ObjectExport::Data>(&offer.content)) {
        reading::replaceFile(destination, data->executable ? kExecutableMode : kDataMode,
                             [&](int fd) { reading::writeAll(fd, data->bytes, destination); });
    } else if (const auto* stored = std::get_if<ObjectExport::StoredFile>(&offer.content)) {
        reading::replaceFile(destination, kStoredFileMode,
                             [&](int fd) { reading::copyContents(stored->location, fd, destination); });
    } else {
        const auto& missing = std::get<ObjectExport::NotInBackup>(offer.content);
        throw DownloadError::noSource(missing.fileName + " is not in this backup");
    }
}

ObjectExporter::SectionExportResult ObjectExporter::exportSection(std::string_view sectionID,
                                                                  const BackupReader& reader,
                                                                  const fs::path& folder) {
    fs::create_directories(folder);
    const bool native = hasNativeExport(sectionID);
    exporting::PackageFiles files(reader);
    std::set<std::string> used;
    SectionExportResult result;
    for (const BackupReader::Entry& entry : reader.entries(sectionID)) {
        if (entry.removed || entry.error) continue;
        const std::vector<ObjectExport> offers = exporting::offers(entry, reader, files);
        const ObjectExport* chosen = nullptr;
        for (const ObjectExport& offer : offers) {
            if (std::holds_alternative<ObjectExport::NotInBackup>(offer.content)) continue;
            if (native && offer.title.starts_with("JSON")) continue;
            chosen = &offer;
            break;
        }
        if (!chosen) {
            result.skipped.push_back(rowLabel(entry.item));
            continue;
        }
        write(*chosen, folder / unique(chosen->fileName, used));
        ++result.written;
    }
    return result;
}

}  // namespace velto
