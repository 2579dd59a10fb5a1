// Takes objects out of a backup as files: the stored JSON of every role, and
// for profiles, scripts and packages the file administrators work with
// (.mobileconfig, a script with a fitting extension, the installer as
// stored). Reads the backup only through the reader and the instance's store
// and never changes it. Every file is written whole to a hidden temporary
// file beside its name and renamed into place, so a name holds a complete
// file or what it held before, however the write ends. Stateless; safe from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/object_export.hpp"

namespace velto {

class ObjectExporter {
public:
    ObjectExporter() = delete;

    struct SectionExportResult {
        std::int64_t written = 0;
        std::vector<std::string> skipped;  // labels of rows with nothing to write, in row order
    };

    // The longest file name Linux takes.
    static constexpr std::size_t kMaxFileNameBytes = 255;
    // What the temporary file adds to a name: "." before it, ".XXXXXXXX.tmp" after.
    static constexpr std::size_t kTemporaryAffixBytes = 14;
    // The longest name that can be written, temporary file included.
    static constexpr std::size_t kMaxExportNameBytes = kMaxFileNameBytes - kTemporaryAffixBytes;
    // A safe name leaves room for the longest suffix an export adds to it.
    static constexpr std::size_t kMaxSafeNameBytes = 200;
    static constexpr std::size_t kMaxSafeNameCharacters = 200;

    static const std::set<std::string, std::less<>>& profileSections();
    static const std::set<std::string, std::less<>>& scriptSections();
    static bool hasNativeExport(std::string_view sectionID);

    // The native offer first (if any), then the package file (if any), then
    // the JSON of each role in role order. Unreadable parts are left out.
    static std::vector<ObjectExport> exports(const BackupReader::Entry& entry, const BackupReader& reader);

    // A display name as one file name: "/" and ":" become "-", control
    // characters too; white space is trimmed; at most 200 characters and
    // kMaxSafeNameBytes bytes, cut between characters. "unnamed" for a name
    // with nothing left, or only "." or "..".
    static std::string safeName(std::string_view name);
    // The script's safe name, with an extension from its "#!" line unless it
    // already ends in a script extension.
    static std::string scriptFileName(std::string_view name, std::string_view contents);
    // The name, or "<stem> <n>.<extension>" for the first n from 2 not in
    // `used` (compared case-insensitively); `used` gains the result.
    static std::string unique(std::string_view name, std::set<std::string>& used);

    // Writes the offer to `destination`, mode 0755 for an executable script
    // and 0644 for everything else, whatever the umask. Throws std::filesystem::filesystem_error
    // of the failing step, or DownloadError::noSource for a file not in the backup.
    static void write(const ObjectExport& offer, const std::filesystem::path& destination);
    // One file per current row into `folder` (created with its parents):
    // native files only in sections that have them, else the JSON of the first
    // readable role. Every file written is on disk when this returns or
    // throws; a crash of the machine before then may leave new names with
    // short files, a killed process never does; the hidden temporary files
    // that a killed export left in `folder` go when the next one starts.
    // Throws when the folder cannot be made or a write fails.
    static SectionExportResult exportSection(std::string_view sectionID, const BackupReader& reader,
                                             const std::filesystem::path& folder);
};

}  // namespace velto
