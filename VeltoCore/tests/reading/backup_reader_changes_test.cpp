/*
 * Tests how BackupReader::changes compares the stored variant objects and file hashes of two index
 * items and turns each difference into a titled field change line. It also tests how
 * payloadChanges compares the payload names inside a Classic API profile's XML. The fixture writes
 * a manifest for an empty first backup and opens a reader on it. item() stores each variant object
 * in the hand-built backup and builds a changed row that points at the stored keys, with an
 * optional file hash. profile and wrapped build the plist text and the Classic JSON around it that
 * the payload test feeds in.
 */
#include <gtest/gtest.h>

#include "reading/field_change_printing.hpp"

#include "reading/hand_built_backup.hpp"
#include "veltocore/reading/backup_reader.hpp"

namespace velto {
namespace {

using testing::HandBuiltBackup;
using orlim::Json;

// Each name becomes one dict in the PayloadContent array, with the same PayloadType, so
// payloadChanges lines read "name (com.apple.test)".
std::string profile(const std::vector<std::string>& payloadNames) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                      R"(<key>PayloadContent</key><array>)";
    for (const std::string& name : payloadNames) {
        xml += "<dict><key>PayloadDisplayName</key><string>" + name +
               "</string><key>PayloadType</key><string>com.apple.test</string></dict>";
    }
    return xml + "</array></dict></plist>";
}

// A Classic API profile: one wrapping key around general and scope.
Json wrapped(const std::string& xml) {
    // general.payloads holds the XML as a plain string, so the ordinary field comparison also
    // reports it as "General › Payloads" next to the payload lines.
    return Json{{"os_x_configuration_profile",
                 Json{{"general", Json{{"name", "Wi-Fi"}, {"payloads", xml}}}, {"scope", Json{{"all", true}}}}}};
}

class BackupReaderChangesTest : public ::testing::Test {
protected:
    // The manifest has to exist before open is called, and open's result is dereferenced
    // unchecked. reader is an optional so it can be filled in the constructor body after that
    // write.
    BackupReaderChangesTest() {
        backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, {}));
        reader.emplace(*BackupReader::open(backup.repository(), HandBuiltBackup::kFirstID, "en_US"));
    }

    // Each variant's value goes through putObject, and the returned key is recorded under the
    // variant name. Every item made here has id "1", title "One" and change kind changed. A hash
    // adds a file reference named a.pkg.
    IndexItem item(std::map<std::string, Json> variants, std::optional<std::string> sha256 = std::nullopt) {
        std::map<std::string, std::string> objects;
        for (const auto& [variant, value] : variants) objects[variant] = backup.putObject(value);
        IndexItem made = HandBuiltBackup::item("1", "One", objects, IndexItem::Change::changed);
        if (sha256) {
            made.file = FileRef{};
            made.file->fileName = "a.pkg";
            made.file->sha256 = sha256;
        }
        return made;
    }

    HandBuiltBackup backup;
    std::optional<BackupReader> reader;
};

TEST_F(BackupReaderChangesTest, SameObjectsAndFileGiveNothing) {
    // Both sides are the same item, with the same object keys and the same hash, so nothing is
    // reported.
    const IndexItem a = item({{"pro", Json{{"name", "A"}, {"x", 1}}}}, std::string(64, 'a'));
    EXPECT_TRUE(reader->changes(a, a).empty());
}

TEST_F(BackupReaderChangesTest, SeveralVariantsPrefixTheirTitles) {
    const IndexItem before = item({{"pro", Json{{"name", "A"}, {"x", 1}}}, {"classic", Json{{"general", Json{{"name", "A"}}}}}});
    const IndexItem after = item({{"pro", Json{{"name", "B"}, {"x", 1}}}, {"classic", Json{{"general", Json{{"name", "B"}}}}}});
    // With more than one variant, each path is prefixed by its variant's API title, and the
    // variants come in key order.
    const FieldChangeList result = reader->changes(before, after);
    ASSERT_EQ(result.changes.size(), 2u);
    EXPECT_EQ(result.changes[0], FieldChange("Classic API \u203A Name", "A", "B"));  // "classic" < "pro"
    EXPECT_EQ(result.changes[1], FieldChange("Jamf Pro API \u203A Name", "A", "B"));
}

TEST_F(BackupReaderChangesTest, AVariantOnlyInTheNewVersionIsAllAdded) {
    const IndexItem before = item({});
    // The variant is absent before, so every leaf is reported with no old value. Array elements
    // are numbered from 1, as in "Tags › [1]".
    const IndexItem after = item({{"pro", Json{{"name", "A"}, {"tags", Json::array({"x"})}}}});
    const FieldChangeList result = reader->changes(before, after);
    EXPECT_EQ(result.changes, (std::vector<FieldChange>{FieldChange("Name", std::nullopt, "A"),
                                                         FieldChange("Tags \u203A [1]", std::nullopt, "x")}));
}

TEST_F(BackupReaderChangesTest, FileContentComparesHashes) {
    // A hash is shown as "SHA-256 " plus its first 12 characters and an ellipsis. When one side
    // has no file, the old value is null.
    const std::string a(64, 'a'), b = "0123456789ab" + std::string(52, 'c');
    const IndexItem plain = item({});
    EXPECT_EQ(reader->changes(item({}, a), item({}, b)).changes,
              std::vector<FieldChange>{FieldChange("File content", "SHA-256 aaaaaaaaaaaa\u2026", "SHA-256 0123456789ab\u2026")});
    EXPECT_EQ(reader->changes(plain, item({}, a)).changes,
              std::vector<FieldChange>{FieldChange("File content", std::nullopt, "SHA-256 aaaaaaaaaaaa\u2026")});
}

TEST_F(BackupReaderChangesTest, EachVariantIsCutAtTheLimitAndTheCutIsCounted) {
    Json before = Json::object(), after = Json::object();
    // The field names f1000..f1999 all have four digits, so string order matches numeric order.
    // All 1000 values differ.
    for (int i = 0; i < 1000; ++i) {
        before["f" + std::to_string(1000 + i)] = i;
        after["f" + std::to_string(1000 + i)] = -i - 1;
    }
    const FieldChangeList result = reader->changes(item({{"pro", before}}), item({{"pro", after}}));
    // Only kChangeLimit lines are kept and omitted counts the rest. With 1000 differences and 700
    // omitted, the test expects a limit of 300.
    EXPECT_EQ(result.changes.size(), BackupReader::kChangeLimit);
    EXPECT_EQ(result.omitted, 700u);
}

TEST_F(BackupReaderChangesTest, PayloadLinesRemovedThenAdded) {
    const Json before = wrapped(profile({"P1", "P2"}));
    const Json after = wrapped(profile({"P2", "P3"}));
    // Payloads are compared as a set of name-and-type lines. P1 is removed (no new value) and is
    // listed before P3, which is added (no old value). P2 is unchanged.
    const std::vector<FieldChange> lines = BackupReader::payloadChanges(before, after);
    EXPECT_EQ(lines, (std::vector<FieldChange>{FieldChange("Payloads", "P1 (com.apple.test)", std::nullopt),
                                                FieldChange("Payloads", std::nullopt, "P3 (com.apple.test)")}));
    const Json reordered = wrapped(profile({"P2", "P1"}));
    // Order inside the array does not count, and with no previous version nothing is reported, not
    // every payload as added.
    EXPECT_TRUE(BackupReader::payloadChanges(before, reordered).empty());
    EXPECT_TRUE(BackupReader::payloadChanges(std::nullopt, after).empty());

    // Through changes(), the payload lines come first, followed by the ordinary field lines. The
    // raw XML string still differs as a field.
    const FieldChangeList result = reader->changes(item({{"classic", before}}), item({{"classic", after}}));
    ASSERT_GE(result.changes.size(), 3u);
    EXPECT_EQ(result.changes[0].path, "Payloads");
    EXPECT_EQ(result.changes[1].path, "Payloads");
    EXPECT_EQ(result.changes[2].path, "General \u203A Payloads");  // the XML text itself
}

}  // namespace
}  // namespace velto
