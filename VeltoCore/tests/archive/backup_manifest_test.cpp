/*
 * Tests the written JSON form of a backup manifest. The tests check that empty optional keys are
 * left out, that plain and encrypted manifests survive encode and decode unchanged, and that keys
 * come out sorted with times in whole seconds. Unknown keys are ignored on reading, while each
 * listed kind of damage makes a manifest unreadable. The manifest must reach the disk through a
 * synced temporary file and a synced folder. Most tests start from one of two builders: a plain
 * manifest (format 2) and an encrypted one (format 3) that fills every optional key the plain one
 * leaves empty.
 */
#include "veltocore/archive/backup_manifest.hpp"

#include <gtest/gtest.h>

#include "archive/fsync_spy.hpp"
#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {
namespace {

using namespace std::chrono;
using orlim::Json;

// Builds a time on one fixed day from hour, minute, second and an optional millisecond, so a test
// can make a time with a fraction of a second.
orlim::SysTime at(int h, int mi, int s, int ms = 0) {
    return orlim::SysTime(sys_days(2025y / March / 14) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

BackupManifest plainManifest() {
    BackupManifest m;
    m.formatVersion = BackupFormat::formatVersion;
    m.startedAt = at(9, 30, 15);
    m.finishedAt = at(9, 41, 2);
    // The ID is derived from the start time through BackupFormat, so it has the form that decode
    // checks; the damage cases show that an ID of another form is rejected.
    m.backupID = BackupFormat::backupID(m.startedAt);
    m.instance = InstanceDescriptor{*orlim::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Production",
                                    "https://jamf.example.com/", "jamf.example.com", ""};
    m.veltoVersion = "1.4.0 (212)";
    m.status = BackupManifest::Status::completeWithWarnings;
    m.options.disabledSections = {"computers"};
    m.options.downloadFiles = true;
    m.options.maxConcurrentRequests = 4;
    m.options.maxRequestsPerSecond = 2.5;
    m.options.maxConcurrentDownloads = 2;
    // One section completed with change counts and an index path, and one refused with a message,
    // no counts and no path, so both shapes go through the round trip.
    m.sections = {
        SectionSummary{"scripts", "Scripts", SectionSummary::Status::complete, std::nullopt,
                       ChangeCounts{3, 1, 1, 1, 0, 0}, "sections/scripts.json"},
        SectionSummary{"policies", "Policies", SectionSummary::Status::notPermitted,
                       "Not permitted (HTTP 403). Add \"Read Policies\" to the API role.", {}, std::nullopt},
    };
    m.totals = BackupManifest::Totals{3, 2, 0, 0, 0, 57};
    return m;
}

// Fills the optional keys that plainManifest leaves empty, so the round trip also covers
// encryption, parent ID, server version, privileges and the mount path.
BackupManifest encryptedManifest() {
    BackupManifest m = plainManifest();
    m.formatVersion = BackupFormat::encryptedFormatVersion;
    m.jamfProVersion = "11.12.0-t1718";
    m.parentBackupID = "2025-03-13T093015Z";
    m.privileges = std::vector<std::string>{"Read Computers", "Read Scripts"};
    m.options.fileShareMountPath = "/mnt/dp";
    // Five billion does not fit in 32 bits, so the round trip shows that byte counts keep their
    // full 64-bit value.
    m.totals.bytesDownloaded = 5'000'000'000;
    m.encryption = BackupManifest::EncryptionRef{"VELTO-AEAD-v1", {"0011223344556677", "8899aabbccddeeff"}};
    return m;
}

// Empty optional values must be missing from the JSON, not written as null or empty.
TEST(BackupManifestTest, PlainManifestLeavesOutEmptyOptionalKeys) {
    Json json = plainManifest().toJson();
    EXPECT_EQ(json["formatVersion"], 2);
    for (const char* key : {"encryption", "parentBackupID", "jamfProVersion", "privileges"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    // An empty client ID also leaves out its key, here inside the nested instance object.
    EXPECT_FALSE(json["instance"].contains("clientID"));
    EXPECT_FALSE(json["options"].contains("fileShareMountPath"));
}

TEST(BackupManifestTest, RoundTrips) {
    for (const BackupManifest& m : {plainManifest(), encryptedManifest()}) {
        auto back = BackupManifest::decode(m.encode());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, m);
    }
    Json json = encryptedManifest().toJson();
    EXPECT_EQ(json["formatVersion"], 3);
    EXPECT_EQ(json["encryption"]["scheme"], "VELTO-AEAD-v1");
}

TEST(BackupManifestTest, WrittenFormIsSortedWithPlainSlashesAndWholeSeconds) {
    BackupManifest m = plainManifest();
    // 999 ms past the second: encode writes 09:41:02Z, and decode gives back at(9, 41, 2), so the
    // fraction is dropped, not rounded up.
    m.finishedAt = at(9, 41, 2, 999);
    std::string text = m.encode();
    // Slashes in the URL are written as they are, not escaped as \/.
    EXPECT_NE(text.find("\"url\" : \"https://jamf.example.com/\""), std::string::npos);
    EXPECT_NE(text.find("\"finishedAt\" : \"2025-03-14T09:41:02Z\""), std::string::npos);
    // Keys are written in sorted order: backupID before finishedAt, sections before startedAt.
    EXPECT_LT(text.find("\"backupID\""), text.find("\"finishedAt\""));
    EXPECT_LT(text.find("\"sections\""), text.find("\"startedAt\""));
    EXPECT_EQ(BackupManifest::decode(text)->finishedAt, at(9, 41, 2));
}

TEST(BackupManifestTest, ExtraKeysAreIgnored) {
    Json json = plainManifest().toJson();
    // An unknown key at the top and one inside totals are both skipped, and the decoded manifest
    // equals the original.
    json["futureField"] = {{"nested", true}};
    json["totals"]["futureCount"] = 1;
    EXPECT_EQ(BackupManifest::decode(json.dump()), plainManifest());
}

// One test case: a label, and a function that damages the manifest JSON in place.
struct Damage {
    const char* what;
    void (*apply)(Json&);
};

// Gives gtest the label to print, so a failing case shows its name instead of raw bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.what;
}

class BackupManifestDamageTest : public ::testing::TestWithParam<Damage> {};

// Starts from the encrypted manifest so that optional keys such as encryption, privileges and
// parentBackupID exist to be damaged.
TEST_P(BackupManifestDamageTest, MakesItUnreadable) {
    Json json = encryptedManifest().toJson();
    GetParam().apply(json);
    EXPECT_FALSE(BackupManifest::decode(json.dump()));
}

// The cases show the rules decode keeps: status values match exactly and "failed" is not one of
// them; numbers must be integers, never text or fractions; required keys may not be missing or
// null; times carry no fraction; backup IDs must have BackupFormat's form and can never be path
// parts such as "..".
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupManifestDamageTest,
    ::testing::Values(
        Damage{"status failed", [](Json& j) { j["status"] = "failed"; }},
        Damage{"status in other case", [](Json& j) { j["status"] = "Complete"; }},
        Damage{"totals without requests", [](Json& j) { j["totals"].erase("requests"); }},
        Damage{"format version as text", [](Json& j) { j["formatVersion"] = "2"; }},
        Damage{"no veltoVersion", [](Json& j) { j.erase("veltoVersion"); }},
        Damage{"null finishedAt", [](Json& j) { j["finishedAt"] = nullptr; }},
        Damage{"startedAt with a fraction", [](Json& j) { j["startedAt"] = "2025-03-14T09:30:15.5Z"; }},
        Damage{"instance without slug", [](Json& j) { j["instance"].erase("slug"); }},
        Damage{"options without maxConcurrentRequests", [](Json& j) { j["options"].erase("maxConcurrentRequests"); }},
        Damage{"options with a fractional limit", [](Json& j) { j["options"]["maxConcurrentDownloads"] = 1.5; }},
        Damage{"section with unknown status", [](Json& j) { j["sections"][0]["status"] = "skipped"; }},
        Damage{"encryption without key IDs", [](Json& j) { j["encryption"].erase("keyIDs"); }},
        Damage{"privileges not a list", [](Json& j) { j["privileges"] = "Read Computers"; }},
        Damage{"backup ID leaving the backups folder", [](Json& j) { j["backupID"] = "../../elsewhere"; }},
        Damage{"backup ID of another form", [](Json& j) { j["backupID"] = "2025-03-14T09:30:15Z"; }},
        Damage{"parent backup ID of dots", [](Json& j) { j["parentBackupID"] = ".."; }}));

// Empty text, cut-off JSON, an array and null all give an empty result.
TEST(BackupManifestTest, UnreadableBytesGiveNothing) {
    for (std::string_view bytes : {std::string_view(""), std::string_view("{"), std::string_view("[]"),
                                   std::string_view("null")}) {
        EXPECT_FALSE(BackupManifest::decode(bytes)) << bytes;
    }
}

// The spy records each path synced between start and stop. Exactly two syncs are expected: first a
// temporary file whose name starts with ".manifest.json.", then the folder itself. The manifest
// therefore reaches the disk through a temporary file, and the folder entry is synced after it.
TEST(BackupManifestTest, IsWrittenDurably) {
    velto::testing::TempDir dir;
    const auto folder = dir / "backups/2025-03-14T093015Z.partial";
    velto::testing::FsyncSpy::instance().start();
    plainManifest().writeTo(folder);
    auto synced = velto::testing::FsyncSpy::instance().stop();

    EXPECT_EQ(BackupManifest::decode(velto::testing::TempDir::read(folder / "manifest.json")), plainManifest());
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_TRUE(std::filesystem::path(synced[0]).filename().string().starts_with(".manifest.json."));
    // The folder is compared after canonical, so differences in how the same path is spelled don't
    // count.
    EXPECT_EQ(std::filesystem::path(synced[1]), std::filesystem::canonical(folder));
}

// Raw values are the exact case names, and a name with no matching status gives an empty result.
TEST(BackupManifestTest, StatusRawValues) {
    EXPECT_EQ(BackupManifest::parseStatus("completeWithWarnings"), BackupManifest::Status::completeWithWarnings);
    EXPECT_FALSE(BackupManifest::parseStatus("failed"));
    EXPECT_EQ(BackupManifest::rawValue(BackupManifest::Status::complete), "complete");
}

}  // namespace
}  // namespace velto
