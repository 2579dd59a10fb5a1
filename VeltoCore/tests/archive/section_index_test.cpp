/*
 * Tests the section index records (SectionIndex, IndexItem, FileRef, RemovedItem, ItemError). It
 * covers their JSON round trip through BackupFormat, which keys get written, how null and unknown
 * members read, and which documents are refused with JsonError. SectionIndex also has its own
 * encode and decode. The tests hold these to the same bytes and values that BackupFormat gives
 * over toJson and fromJson.
 */
#include "veltocore/archive/section_index.hpp"

#include <gtest/gtest.h>

#include "veltocore/archive/backup_format.hpp"
#include "archive/json_rejection.hpp"

namespace velto {
namespace {

using orlim::Json;
using orlim::JsonError;
using orlim::JsonReader;

// Writes a record as BackupFormat text and reads it back, to check that toJson and fromJson lose
// nothing.
template <class Record>
Record roundTrip(const Record& record) {
    Json parsed = BackupFormat::decode(BackupFormat::encode(record.toJson()));
    return Record::fromJson(JsonReader(parsed));
}

template <class Record>
Record decodeText(std::string_view text) {
    Json parsed = BackupFormat::decode(text);
    return Record::fromJson(JsonReader(parsed));
}

// Member names in the object's iteration order, which the tests expect to be alphabetical.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        out.push_back(it.key());
    }
    return out;
}

// Every field is set. The size of 5,000,000,000 is above the 32-bit range of 4,294,967,296, and
// the verification flag is false but must still be written.
FileRef downloadedFile() {
    FileRef file;
    file.fileName = "Tool.pkg";
    file.sha256 = std::string(64, 'a');
    file.size = 5'000'000'000;
    file.source = "dp:Main/Share";
    file.status = FileRef::Status::downloaded;
    file.jamfHash = "SHA_512:abc";
    file.jamfHashVerified = false;
    file.message = "Content differs from the hash Jamf Pro records for this package";
    return file;
}

// One of each part: two sources, an item with change, marker and file, an item with two object
// hashes, a removed entry with and without a name, and an error without a name.
SectionIndex sampleIndex() {
    SectionIndex index;
    index.sectionID = "packageFiles";
    index.title = "Package Files";
    index.sources = {{"pro", "api/v1/packages"}, {"detail", "api/v1/packages/{id}"}};
    IndexItem pkg;
    pkg.id = "12";
    pkg.name = "Tool";
    pkg.change = IndexItem::Change::changed;
    pkg.marker = "2025-01-01";
    pkg.file = downloadedFile();
    IndexItem policy;
    policy.id = "13";
    policy.objects = {{"classic", std::string(64, 'b')}, {"pro", std::string(64, 'c')}};
    index.items = {pkg, policy};
    index.removed = {RemovedItem{"9", "Old"}, RemovedItem{"10", std::nullopt}};
    index.errors = {ItemError{"11", std::nullopt, "Not permitted (HTTP 403)"}};
    return index;
}

TEST(SectionIndexTest, RoundTripsEveryField) {
    SectionIndex index = sampleIndex();
    EXPECT_EQ(roundTrip(index), index);
}

TEST(SectionIndexTest, EmptyIndexWritesEmptyListsAndMap) {
    // Aggregate order is sectionID, title, sources, items, removed, errors, which indexesToWrite
    // also relies on.
    SectionIndex index{"scripts", "Scripts", {}, {}, {}, {}};
    Json json = index.toJson();
    // Empty collections are still written, as an empty object or empty arrays, not left out.
    EXPECT_EQ(json["sources"], Json::object());
    EXPECT_EQ(json["items"], Json::array());
    EXPECT_EQ(json["removed"], Json::array());
    EXPECT_EQ(json["errors"], Json::array());
    EXPECT_EQ(roundTrip(index), index);
}

TEST(SectionIndexTest, PackageItemIsWrittenWithEmptyObjectsAndItsFile) {
    IndexItem item;
    item.id = "5";
    item.change = IndexItem::Change::unchanged;
    // Only fileName and status are set; the other six fields are nullopt.
    item.file = FileRef{"A.pkg", std::nullopt, std::nullopt, std::nullopt, FileRef::Status::skipped,
                        std::nullopt, std::nullopt, std::nullopt};
    Json json = item.toJson();
    // Unset optionals are left out, while objects is written even when empty.
    EXPECT_EQ(keys(json), (std::vector<std::string>{"change", "file", "id", "objects"}));
    EXPECT_EQ(json["objects"], Json::object());
    EXPECT_EQ(keys(json["file"]), (std::vector<std::string>{"fileName", "status"}));
    EXPECT_EQ(json["change"], "unchanged");
}

TEST(SectionIndexTest, FileRefKeepsFalseVerificationAndLargeSizes) {
    FileRef file = downloadedFile();
    Json json = file.toJson();
    ASSERT_TRUE(json.contains("jamfHashVerified"));
    EXPECT_EQ(json["jamfHashVerified"], false);
    // 5,000,000,000 comes back intact, so the size is not narrowed to 32 bits.
    EXPECT_EQ(roundTrip(file).size, 5'000'000'000);
    // Only an unset flag drops the key; false is kept.
    file.jamfHashVerified.reset();
    EXPECT_FALSE(file.toJson().contains("jamfHashVerified"));
}

TEST(SectionIndexTest, ItemsDifferingOnlyInMarkerAreUnequal) {
    IndexItem a;
    a.id = "1";
    IndexItem b = a;
    b.marker = "x";
    // marker takes part in equality.
    EXPECT_NE(a, b);
}

TEST(SectionIndexTest, UnknownKeysAreIgnoredAndNullIsEmpty) {
    // null reads as unset for optional members, and unknown members of any type are skipped.
    auto item = decodeText<IndexItem>(
        R"({"id":"1","objects":{},"change":"new","name":null,"marker":null,"file":null,"future":[1,2]})");
    EXPECT_EQ(item.id, "1");
    EXPECT_FALSE(item.name);
    EXPECT_FALSE(item.marker);
    EXPECT_FALSE(item.file);
}

class SectionIndexRejectionTest : public ::testing::TestWithParam<Rejection> {};

TEST_P(SectionIndexRejectionTest, FailsTheWholeIndex) {
    // Both decode paths must refuse the whole document rather than keep part of an index.
    EXPECT_THROW(decodeText<SectionIndex>(GetParam().json), JsonError) << GetParam().what;
    EXPECT_THROW(SectionIndex::decode(GetParam().json), JsonError) << GetParam().what;
}

// Each case breaks one rule: an unknown or wrongly cased enum value, a missing list, a non-text
// hash, a fractional size, an error without a message, a section ID that is or climbs through
// "..", items or a later items that is not a list, an item or document that is not an object,
// truncated text, or text after the document.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionIndexRejectionTest,
    ::testing::Values(
        Rejection{"unknown change", R"({"sectionID":"s","title":"t","sources":{},"removed":[],"errors":[],
            "items":[{"id":"1","objects":{},"change":"deleted"}]})"},
        Rejection{"missing errors", R"({"sectionID":"s","title":"t","sources":{},"items":[],"removed":[]})"},
        Rejection{"objects not a map of texts", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "errors":[],"items":[{"id":"1","objects":{"pro":1},"change":"new"}]})"},
        Rejection{"size not integral", R"({"sectionID":"s","title":"t","sources":{},"removed":[],"errors":[],
            "items":[{"id":"1","objects":{},"change":"new","file":{"fileName":"a","status":"reused","size":1.5}}]})"},
        Rejection{"file status in other case", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "errors":[],"items":[{"id":"1","objects":{},"change":"new","file":{"fileName":"a","status":"Reused"}}]})"},
        Rejection{"error without message", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "items":[],"errors":[{"id":"1"}]})"},
        Rejection{"section ID leaving the folder", R"({"sectionID":"../x","title":"t","sources":{},"removed":[],
            "items":[],"errors":[]})"},
        Rejection{"section ID of dots", R"({"sectionID":"..","title":"t","sources":{},"removed":[],
            "items":[],"errors":[]})"},
        Rejection{"items not a list", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "items":{"id":"1"},"errors":[]})"},
        Rejection{"a later items that is not a list", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "items":[],"errors":[],"items":"none"})"},
        Rejection{"an item that is not an object", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "items":["1"],"errors":[]})"},
        Rejection{"not an object", R"([{"sectionID":"s"}])"},
        Rejection{"malformed", R"({"sectionID":"s","title":"t","sources":{},"removed":[],"items":[{"id":"1",)"},
        Rejection{"text after the document", R"({"sectionID":"s","title":"t","sources":{},"removed":[],
            "items":[],"errors":[]} [])"}));

// Indexes of every shape the writers give, and texts that need escapes.
std::vector<SectionIndex> indexesToWrite() {
    SectionIndex escaped = sampleIndex();
    // The title needs escapes for tab, quotes, backslash and a control character, and it carries
    // non-ASCII characters.
    escaped.title = "Tab\t \"quoted\" / back\\slash \u00e9\u4e2d \x01";
    escaped.sources = {{"list", "JSSResource/a b/{id}"}};
    escaped.items[1].name = "line\nbreak";
    escaped.items[1].marker = "2025-01-01T00:00:00.000Z";
    // Only items are set; the other collections are empty.
    SectionIndex onlyItems{"computers", "Computers", {}, sampleIndex().items, {}, {}};
    return {sampleIndex(), SectionIndex{"scripts", "Scripts", {}, {}, {}, {}}, escaped, onlyItems};
}

TEST(SectionIndexTest, EncodeWritesTheBytesOfTheWholeDocument) {
    for (const SectionIndex& index : indexesToWrite()) {
        // encode must give the same bytes as encoding toJson, for every shape.
        EXPECT_EQ(index.encode(), BackupFormat::encode(index.toJson())) << index.title;
    }
}

TEST(SectionIndexTest, DecodeReadsWhatFromJsonReads) {
    for (const SectionIndex& index : indexesToWrite()) {
        EXPECT_EQ(SectionIndex::decode(index.encode()), index) << index.title;
    }
    // Unknown members of any shape, repeated members (the last one counts)
    // and compact layout.
    const char* text = R"({"future":{"items":[1],"x":[[{}]]},"sectionID":"s","title":"old","title":"t",
        "sources":{"pro":"a","pro":"b"},"items":[{"id":"1","objects":{},"change":"new"}],"removed":[],
        "errors":[{"id":"e","message":"m"}],"items":[{"id":"2","objects":{"pro":"x"},"change":"changed",
        "name":null,"future":[1,2.5,true,null]}],"more":null})";
    // For repeated members the last one counts: title "t", sources "pro" "b", and the second items
    // list with its single id "2".
    const SectionIndex decoded = SectionIndex::decode(text);
    EXPECT_EQ(decoded, decodeText<SectionIndex>(text));
    ASSERT_EQ(decoded.items.size(), 1u);
    EXPECT_EQ(decoded.items[0].id, "2");
    EXPECT_EQ(decoded.title, "t");
    EXPECT_EQ(decoded.sources.at("pro"), "b");
}

TEST(SectionIndexTest, RawValuesAreExact) {
    // Raw values must match exactly, case included; "new" maps to new_.
    EXPECT_EQ(IndexItem::parseChange("new"), IndexItem::Change::new_);
    EXPECT_FALSE(IndexItem::parseChange("deleted"));
    EXPECT_FALSE(IndexItem::parseChange("New"));
    EXPECT_EQ(FileRef::parseStatus("unavailable"), FileRef::Status::unavailable);
    EXPECT_FALSE(FileRef::parseStatus("Skipped"));
    // rawValue and parseStatus invert each other for all five statuses.
    for (auto s : {FileRef::Status::downloaded, FileRef::Status::reused, FileRef::Status::unavailable,
                   FileRef::Status::failed, FileRef::Status::skipped}) {
        EXPECT_EQ(FileRef::parseStatus(FileRef::rawValue(s)), s);
    }
}

}  // namespace
}  // namespace velto
