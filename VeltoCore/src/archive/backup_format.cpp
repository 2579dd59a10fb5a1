/*
 * Holds the archive's text formats: pretty-printed JSON documents, JSON dates, backup IDs and
 * content-named paths. A backup ID is a UTC timestamp of fixed width in whole seconds, and
 * dateFromBackupID accepts exactly what backupID writes for years 1 to 9999. Object and file names
 * must be 64 lowercase hex characters, and their paths fan out into subfolders named by the first
 * two characters.
 */
#include "veltocore/archive/backup_format.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <orlim/json_dates.hpp>

namespace velto {

namespace {

using namespace std::chrono;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads `count` ASCII digits at `pos`; nothing if any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string BackupFormat::encode(const orlim::Json& document) {
    return orlim::writeJson(document, orlim::JsonLayout::Pretty);
}

orlim::Json BackupFormat::decode(std::string_view bytes) {
    return orlim::parseJson(bytes);
}

orlim::Json BackupFormat::encodeDate(orlim::SysTime date) {
    return orlim::dateJson(date);
}

orlim::SysTime BackupFormat::decodeDate(const orlim::JsonReader& node) {
    return orlim::readDate(node);
}

std::string BackupFormat::backupID(orlim::SysTime date) {
    // Floors to whole seconds, so any fraction of a second is lost and two times within one second
    // share an ID.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    // The day splits into a calendar date, and the rest below one day into hours, minutes and
    // seconds.
    const year_month_day ymd{day};
    const hh_mm_ss hms{seconds - day};
    // A four-digit year gives 18 characters, well within the buffer.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

std::optional<orlim::SysTime> BackupFormat::dateFromBackupID(std::string_view text) {
    // yyyy-MM-dd'T'HHmmss'Z', every field of fixed width.
    if (text.size() != 18 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[17] != 'Z') {
        return std::nullopt;
    }
    auto y = digits(text, 0, 4);
    auto mo = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    auto h = digits(text, 11, 2);
    auto mi = digits(text, 13, 2);
    auto s = digits(text, 15, 2);
    // Month and day are not range-checked here; ymd.ok() below rejects, for example, month 13 or
    // day 30 of February.
    if (!y || !mo || !d || !h || !mi || !s || *y < 1 || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    // The year is at most 9999 with four digits, and at least 1 by the check above.
    const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return orlim::SysTime(sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s));
}

bool BackupFormat::isBackupID(std::string_view text) {
    return dateFromBackupID(text).has_value();
}

// Only lowercase hex counts, so an uppercase digest is not an object name.
bool BackupFormat::isObjectName(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!isDigit(c) && !(c >= 'a' && c <= 'f')) {
            return false;
        }
    }
    return true;
}

bool BackupFormat::isPathComponent(std::string_view text) {
    // Strings of dots only, and the empty string (find_first_not_of gives npos), are refused.
    if (text.find_first_not_of('.') == std::string_view::npos) {
        return false;  // empty, ".", ".." and the like
    }
    // No '/' or NUL either, so the name stays one component.
    return text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

std::string BackupFormat::objectPath(std::string_view name) {
    if (!isObjectName(name)) {
        throw std::invalid_argument("Not an object name: \"" + std::string(name) + "\"");
    }
    // A name starting "ab" maps to objectsFolder/ab/<name>.json.
    return std::string(objectsFolder) + "/" + std::string(name.substr(0, 2)) + "/" + std::string(name) + ".json";
}

std::string BackupFormat::filePath(std::string_view sha256) {
    if (!isObjectName(sha256)) {
        throw std::invalid_argument("Not a SHA-256 digest: \"" + std::string(sha256) + "\"");
    }
    // Same fan-out as objects, with no extension.
    return std::string(filesFolder) + "/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256);
}

}  // namespace velto
