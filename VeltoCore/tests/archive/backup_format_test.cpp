/*
 * Checks how backups are named and encoded on disk: backup IDs are compact UTC stamps that
 * round-trip to whole seconds and reject any near miss, object names become sharded store paths
 * only when valid, path components exclude traversal, and JSON documents come out pretty-printed
 * with sorted keys and whole-second dates. Backup IDs are checked under several zones so that
 * nothing may depend on local time.
 */
#include "veltocore/archive/backup_format.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include <testsupport/scoped_time_zone.hpp>

namespace velto {
namespace {

using namespace std::chrono;
using orlim::SysTime;

// sys_days counts days from the epoch, so no time zone enters; the 1969 case gives a time point
// before the epoch.
SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return SysTime(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

using velto::testing::ScopedTimeZone;

struct BackupIDCase {
    SysTime date;
    const char* id;
};

// Milliseconds are cut, not rounded: 09:30:15.999 gives 093015Z and 23:59:59.500 stays on the same
// day, so the round-trip expects floor<seconds> of the date.
const BackupIDCase kBackupIDs[] = {
    {utc(2025, 3, 14, 9, 30, 15, 999), "2025-03-14T093015Z"},
    {utc(2024, 2, 29, 0, 0, 0), "2024-02-29T000000Z"},
    {utc(2025, 12, 31, 23, 59, 59, 500), "2025-12-31T235959Z"},
    {utc(1969, 12, 31, 23, 59, 59, 250), "1969-12-31T235959Z"},
    {utc(2026, 3, 29, 1, 30, 0), "2026-03-29T013000Z"},  // inside a European DST change
};

class BackupIDTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BackupIDTest, IsUTCWhateverTheTimeZone) {
    ScopedTimeZone zone(GetParam());
    for (const auto& c : kBackupIDs) {
        EXPECT_EQ(BackupFormat::backupID(c.date), c.id);
        EXPECT_EQ(BackupFormat::dateFromBackupID(c.id), floor<seconds>(c.date)) << c.id;
        EXPECT_TRUE(BackupFormat::isBackupID(c.id));
    }
}

// Zones with half-hour, quarter-hour and +14 h offsets would shift the hour or the date if local
// time leaked into formatting or parsing.
INSTANTIATE_TEST_SUITE_P(Zones, BackupIDTest,
                         ::testing::Values("UTC", "Europe/Berlin", "America/Los_Angeles", "Asia/Kolkata",
                                           "Pacific/Chatham", "Pacific/Kiritimati"));

TEST(BackupFormatTest, BackupIDsSortAsTheirDates) {
    std::vector<SysTime> dates = {utc(2025, 1, 2, 3, 4, 5), utc(2025, 1, 2, 3, 4, 6), utc(2025, 10, 1, 0, 0, 0),
                                  utc(2026, 1, 1, 0, 0, 0)};
    // Zero-padded fixed-width fields make string order follow time order, including month 01
    // against month 10.
    for (std::size_t i = 1; i < dates.size(); ++i) {
        EXPECT_LT(BackupFormat::backupID(dates[i - 1]), BackupFormat::backupID(dates[i]));
    }
}

class NotABackupIDTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NotABackupIDTest, HasNoDate) {
    EXPECT_FALSE(BackupFormat::dateFromBackupID(GetParam()));
    EXPECT_FALSE(BackupFormat::isBackupID(GetParam()));
}

// Each case breaks one rule: colons, a missing or lowercase T or Z, month, day, hour, minute or
// second out of range, 29 February in a common year, wrong widths, spaces, a sign, year zero, a
// suffix, path text, empty input and a digit outside ASCII.
INSTANTIATE_TEST_SUITE_P(Cases, NotABackupIDTest,
                         ::testing::Values("2025-03-14T09:30:15Z", "2025-03-14T093015", "2025-03-14t093015Z",
                                           "2025-03-14T093015z", "2025-13-01T000000Z", "2025-02-29T000000Z",
                                           "2025-00-10T000000Z", "2025-03-00T000000Z", "2025-03-14T240000Z",
                                           "2025-03-14T096015Z", "2025-03-14T093060Z", "2025-3-14T0930150Z",
                                           " 2025-03-14T093015Z", "2025-03-14T093015Z ", "+025-03-14T093015Z",
                                           "0000-03-14T093015Z", "2025-03-14T093015Z.partial", "..", "",
                                           "../../etc", "2025-03-14T09301５Z"));

TEST(BackupFormatTest, PathsOfObjectsAndFiles) {
    // Valid names are 64 lowercase hex characters; the first two name the shard folder, so this
    // one goes under ab/.
    const std::string name = "abcd" + std::string(60, '0');
    EXPECT_EQ(BackupFormat::objectPath(name), "store/objects/ab/" + name + ".json");
    EXPECT_EQ(BackupFormat::filePath(name), "store/files/ab/" + name);
}

class NotAnObjectNameTest : public ::testing::TestWithParam<std::string> {};

TEST_P(NotAnObjectNameTest, FormsNoPath) {
    EXPECT_FALSE(BackupFormat::isObjectName(GetParam()));
    EXPECT_THROW(BackupFormat::objectPath(GetParam()), std::invalid_argument);
    EXPECT_THROW(BackupFormat::filePath(GetParam()), std::invalid_argument);
}

// Rejected: one short, one long, uppercase, a non-hex letter, traversal, punctuation, empty, and
// full-length names ending in a path component or a NUL byte.
INSTANTIATE_TEST_SUITE_P(Cases, NotAnObjectNameTest,
                         ::testing::Values(std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                           std::string(64, 'g'), "../" + std::string(61, 'a'),
                                           std::string("unread:-"), std::string(""),
                                           std::string(62, 'a') + "/.", std::string(63, 'a') + '\0'));

TEST(BackupFormatTest, PathComponents) {
    for (const char* ok : {"computers", "packageFiles", "server.corp.local", "a..b", ".hidden", "x-y_z"}) {
        EXPECT_TRUE(BackupFormat::isPathComponent(ok)) << ok;
    }
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("..."),
                            std::string("a/b"), std::string("/"), std::string("../x"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(BackupFormat::isPathComponent(bad)) << bad;
    }
}

TEST(BackupFormatTest, DocumentsArePrettySortedWithPlainSlashesAndWholeSecondDates) {
    orlim::Json document = orlim::Json::object();
    document["url"] = "https://jamf.example.com/path";
    document["startedAt"] = BackupFormat::encodeDate(utc(2025, 3, 1, 10, 15, 0, 750));
    document["backupID"] = "2025-03-01T101500Z";
    // Two-space indent, space-colon-space separators, sorted keys, unescaped slashes, and
    // startedAt without its 750 ms.
    EXPECT_EQ(BackupFormat::encode(document),
              "{\n"
              "  \"backupID\" : \"2025-03-01T101500Z\",\n"
              "  \"startedAt\" : \"2025-03-01T10:15:00Z\",\n"
              "  \"url\" : \"https://jamf.example.com/path\"\n"
              "}");
    orlim::Json back = BackupFormat::decode(BackupFormat::encode(document));
    EXPECT_EQ(BackupFormat::decodeDate(orlim::JsonReader(back).at("startedAt")), utc(2025, 3, 1, 10, 15, 0));
}

TEST(BackupFormatTest, UnreadableDatesFail) {
    // Each fails differently: no T or Z, free text, a number rather than a string, and an
    // impossible day.
    for (const char* text : {R"("2025-03-01 10:15:00")", R"("yesterday")", "1740824100", R"("2025-02-30T10:15:00Z")"}) {
        orlim::Json value = orlim::parseJson(text);
        EXPECT_THROW(BackupFormat::decodeDate(orlim::JsonReader(value)), orlim::JsonError) << text;
    }
}

}  // namespace
}  // namespace velto
