// The names of everything in an instance folder, the format versions written
// into it, the JSON form of its documents, backup IDs and the paths of stored
// objects and package files. Stateless; safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <orlim/clock.hpp>
#include <orlim/json.hpp>

namespace velto {

class BackupFormat final {
public:
    BackupFormat() = delete;

    // A value with a slash is a path relative to the instance folder, every
    // other value a single path component.
    static constexpr int formatVersion = 2;
    static constexpr int encryptedFormatVersion = 3;
    static constexpr std::string_view encryptedSuffix = ".enc";
    static constexpr std::string_view encryptionFile = "encryption.json";
    static constexpr std::string_view instanceFile = "instance.json";
    static constexpr std::string_view backupsFolder = "backups";
    static constexpr std::string_view storeFolder = "store";
    static constexpr std::string_view objectsFolder = "store/objects";
    static constexpr std::string_view filesFolder = "store/files";
    static constexpr std::string_view packsFolder = "store/packs";
    static constexpr std::string_view manifestFile = "manifest.json";
    static constexpr std::string_view sectionsFolder = "sections";
    static constexpr std::string_view partialSuffix = ".partial";
    static constexpr std::string_view journalFile = "journal.jsonl";
    static constexpr std::string_view stateFile = "state.json";
    static constexpr std::string_view auditFile = "audit.jsonl";
    static constexpr std::string_view reportFile = "backup-report.pdf";
    static constexpr std::string_view securityReportFile = "security-report.pdf";
    static constexpr std::string_view lockFile = "backup.lock";

    // The largest manifest and section index that is read: a larger file is
    // damaged, refused on its size before anything is allocated for it.
    // Far above what a run writes (a manifest holds some kilobytes, an index
    // some hundred bytes per item).
    static constexpr std::size_t maxManifestBytes = std::size_t{16} << 20;
    static constexpr std::size_t maxIndexBytes = std::size_t{1} << 30;

    // The bytes of a JSON document of the instance folder: pretty-printed,
    // keys sorted, slashes unescaped. Throws orlim::JsonError for text that is
    // not valid UTF-8.
    static std::string encode(const orlim::Json& document);
    // Parses a document of the instance folder. Throws orlim::JsonError.
    static orlim::Json decode(std::string_view bytes);

    // Dates of the instance folder's documents: ISO-8601 in UTC with whole
    // seconds, "2025-03-01T10:15:00Z". Writing cuts the fraction of a second.
    static orlim::Json encodeDate(orlim::SysTime date);
    // Throws orlim::JsonError naming the node when it is not such a text.
    static orlim::SysTime decodeDate(const orlim::JsonReader& node);

    // "2025-03-14T093015Z" for the start of a backup, in UTC whatever the
    // process's time zone; the fraction of a second is cut off. IDs sort as
    // text in the order of their dates.
    static std::string backupID(orlim::SysTime date);
    // The moment a backup ID stands for; nothing for any other text.
    static std::optional<orlim::SysTime> dateFromBackupID(std::string_view text);
    // Whether `text` has the exact form of a backup ID, and so is safe to use
    // as a folder name under backups/.
    static bool isBackupID(std::string_view text);

    // Whether `text` is 64 lower-case hexadecimal digits: the only form an
    // object name or a package file's SHA-256 may take before it becomes a path.
    static bool isObjectName(std::string_view text);
    // Whether `text` can name one entry of a folder without reaching outside
    // it: not empty, not made of dots only, no "/" and no NUL. Section IDs and
    // slugs read from files are held to this.
    static bool isPathComponent(std::string_view text);

    // "store/objects/ab/abcd….json". Throws std::invalid_argument unless
    // `name` is an object name.
    static std::string objectPath(std::string_view name);
    // "store/files/ab/abcd…", no extension. Throws std::invalid_argument
    // unless `sha256` is 64 lower-case hexadecimal digits.
    static std::string filePath(std::string_view sha256);
};

}  // namespace velto
