// The texts and marks of one row of an instance page's backup list: when the
// backup finished, whether it is encrypted, its totals and, when expanded,
// one line per section that was not switched off. A plain value; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <veltocore/archive/backup_manifest.hpp>

#include "veltomodel/section_line.hpp"

namespace velto {

struct InstancePageBackupRow {
    enum class EncryptionMark { none, encrypted, notEncrypted };

    std::string backupID;
    std::string statusSymbol;  // "checkmark.seal.fill" or "exclamationmark.triangle.fill"
    SectionLine::Tone statusTone = SectionLine::Tone::green;
    std::string finished;  // abbreviated date, shortened time
    EncryptionMark encryption = EncryptionMark::none;
    std::string versionLine;  // "Jamf Pro 11.14.0 · 1m 15s"
    std::string totalsLine;   // "412 objects · 9 new/changed"
    std::string filesLine;    // "3 files · 1.2 MB downloaded"
    std::vector<SectionLine> sections;
    bool offersDelete = false;

    static constexpr const char* kEncryptedHelp = "Encrypted with the organisation key";
    static constexpr const char* kNotEncrypted = "Not encrypted";
    static constexpr const char* kNotEncryptedHelp = "Made before encryption was switched on";

    // `encryptionRequired`: EncryptBackups resolved to true; `offersDelete`:
    // backups are allowed and the page is not browse-only.
    static InstancePageBackupRow make(const BackupManifest& manifest, bool encryptionRequired, bool offersDelete,
                                      std::string_view locale = {}, std::string_view timeZone = {});

    friend bool operator==(const InstancePageBackupRow&, const InstancePageBackupRow&) = default;
};

}  // namespace velto
