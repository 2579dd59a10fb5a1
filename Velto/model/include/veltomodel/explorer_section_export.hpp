// The texts of exporting a whole section: the name of the folder made for
// it inside the folder the user chose, and what the user is told afterwards.
// Stateless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <veltocore/reading/backup_reader.hpp>
#include <veltocore/reading/object_exporter.hpp>

namespace velto {

struct ExplorerSectionExport {
    static constexpr std::size_t kNamedSkips = 10;

    // The catalogue's title of the section, else its id, as one safe name.
    static std::string folderName(const std::string& sectionID);
    static std::filesystem::path destination(const std::string& sectionID, const std::filesystem::path& chosen) {
        return chosen / folderName(sectionID);
    }
    // Nothing when every object was written: the file manager is the answer.
    static std::optional<std::string> message(const ObjectExporter::SectionExportResult& result);
    // Why nothing can be exported from the section: the backup is locked, or
    // the section has an index that cannot be read (truncated, damaged).
    // Nothing for a section that can be read, also an empty one. Reads the
    // index: for a background thread.
    static std::optional<std::string> unreadable(const BackupReader& reader, const std::string& sectionID);
};

}  // namespace velto
