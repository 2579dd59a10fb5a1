// The pieces of the object exporter shared by its offers and its section
// export. Internal to VeltoCore.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/json.hpp>

#include "veltocore/archive/file_ref.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_export.hpp"

namespace velto::exporting {

// One role's parsed object.
struct Root {
    std::string role;
    orlim::Json value;
};

// The package file list of a backup, decoded on first use and then kept, so
// a section export reads it once.
class PackageFiles {
public:
    explicit PackageFiles(const BackupReader& reader) : m_reader(reader) {}
    std::optional<FileRef> find(const std::string& fileName);

private:
    const BackupReader& m_reader;
    bool m_loaded = false;
    std::map<std::string, FileRef, std::less<>> m_files;
};

// `stem` + "." + `extension`, the stem cut between characters so that the
// whole name can be written.
std::string fitted(std::string_view stem, std::string_view extension);
// A package's file name as Jamf Pro gives it when it is one safe, writable
// name; its safe name otherwise.
std::string packageFileName(std::string_view name);

// `store` is the reader's instance's store without a cipher (the stored
// bytes), made once for all the rows an export reads.
std::vector<Root> roots(const BackupReader::Entry& entry, const BackupReader& reader);
std::optional<ObjectExport> packageOffer(const BackupReader::Entry& entry, const ObjectStore& store,
                                         const std::vector<Root>& roots, PackageFiles& files);
std::vector<ObjectExport> offers(const BackupReader::Entry& entry, const BackupReader& reader,
                                 const ObjectStore& store, PackageFiles& files);

}  // namespace velto::exporting
