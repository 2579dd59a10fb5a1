/*
 * Tests the pure helpers of FileSection: reading HTTP distribution points from stored index items,
 * and the Target, Source and verify rules used when fetching package files. The fixture writes
 * each point's fields into an ObjectStore as compact JSON, lists the returned keys in a
 * SectionIndex and passes that index, with a store over the same folder, to
 * httpDistributionPoints. The remaining tests build targets through the target helper and compare
 * jamfHash, sameFile, verify and Source results with fixed expectations.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <orlim/json.hpp>

#include "testsupport/temp_dir.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "engine/file_section.hpp"

namespace velto {
namespace {

using orlim::Json;
using Target = FileSection::Target;

class DistributionPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Overwrites XDG_DATA_HOME with a folder inside the test's temporary directory, so
        // anything written under the user data folder stays there.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        BackupEncryption::forgetKeys();
    }

    // A new ObjectStore is built on each call, but always over the same "instance" folder, so
    // objects written through one call are read back through another.
    ObjectStore store() const { return ObjectStore(dir / "instance", std::nullopt, std::nullopt); }

    IndexItem point(const std::string& id, Json fields, std::optional<std::string> itemName = std::nullopt) const {
        IndexItem item;
        item.id = id;
        item.name = std::move(itemName);
        // Only the "classic" variant is set; the stored object wraps the fields as
        // {"distribution_point": fields}, and the item refers to it by the key putObject returns.
        item.objects["classic"] =
            store().putObject(orlim::writeJson(Json{{"distribution_point", std::move(fields)}}, orlim::JsonLayout::Compact));
        return item;
    }

    std::vector<FileSection::DistributionPoint> points(std::vector<IndexItem> items) const {
        SectionIndex index;
        index.sectionID = "distributionPoints";
        index.items = std::move(items);
        return FileSection::httpDistributionPoints(index, store());
    }

    testing::TempDir dir;
};

TEST_F(DistributionPointsTest, OnlyAnonymousHttpPointsWithAnHttpAddressAreUsed) {
    // Every point but the last starts from both flags set to true, so each case changes one thing.
    const Json open = {{"http_downloads_enabled", true}, {"no_authentication_required", true}};
    auto with = [&](Json extra) {
        Json fields = open;
        fields.update(extra);
        return fields;
    };
    // Point 2 is dropped for requiring authentication; 3 shows the flags may be the text "true" or
    // the number 1; 4 builds an https address from ip_address, port and share_name; 5 falls back
    // to https and /CasperShare from server alone; 6 is dropped for an smb address; 7 for a server
    // holding a path and query; 8 for having no host; 9 and 10 take their name from the item name,
    // then the id; 11 is dropped because "yes" is not read as true.
    const auto found = points({
        point("1", with({{"name", "Main"}, {"http_url", "https://dp.example.com/CasperShare"}})),
        point("2", with({{"name", "Locked"}, {"no_authentication_required", false},
                         {"http_url", "https://locked.example.com/x"}})),
        point("3", with({{"name", "Flags as text"}, {"http_downloads_enabled", "true"},
                         {"no_authentication_required", 1}, {"http_url", "http://10.0.0.3/share"}})),
        point("4", with({{"name", "Built"}, {"ip_address", "10.0.0.4"}, {"share_name", "Files"}, {"port", 8080}})),
        point("5", with({{"name", "Defaults"}, {"server", "fs.example.com"}})),
        point("6", with({{"name", "Not http"}, {"http_url", "smb://fs.example.com/share"}, {"protocol", "smb"},
                         {"server", "fs.example.com"}})),
        point("7", with({{"name", "Host with a path"}, {"server", "evil.example.com/x?"}})),
        point("8", with({{"name", "No host"}})),
        point("9", with({{"http_url", "https://9.example.com/s"}}), "Item name"),
        point("10", with({{"http_url", "https://10.example.com/s"}})),
        point("11", {{"http_downloads_enabled", "yes"}, {"no_authentication_required", true},
                     {"http_url", "https://11.example.com/s"}}),
    });
    const std::vector<FileSection::DistributionPoint> expected = {
        {"Main", "https://dp.example.com/CasperShare"},
        {"Flags as text", "http://10.0.0.3/share"},
        {"Built", "https://10.0.0.4:8080/Files"},
        {"Defaults", "https://fs.example.com/CasperShare"},
        {"Item name", "https://9.example.com/s"},
        {"10", "https://10.example.com/s"},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(DistributionPointsTest, UnreadableObjectsAndAnAbsentIndexGiveNothing) {
    // An absent index gives an empty list, not an error.
    EXPECT_TRUE(FileSection::httpDistributionPoints(std::nullopt, store()).empty());
    IndexItem missing;
    missing.id = "1";
    // This key was never put into the store, so its object cannot be read.
    missing.objects["classic"] = std::string(64, 'a');
    IndexItem noVariant;
    noVariant.id = "2";
    // Only the "classic" variant is read, so an item holding just "pro" is skipped.
    noVariant.objects["pro"] = std::string(64, 'b');
    IndexItem notJson;
    notJson.id = "3";
    // Stored content that is not JSON is skipped as well, and none of the three items makes the
    // call fail.
    notJson.objects["classic"] = store().putObject("not json at all");
    EXPECT_TRUE(points({missing, noVariant, notJson}).empty());
}

Target target(std::optional<std::string> type, std::optional<std::string> value, std::optional<std::int64_t> size) {
    Target t;
    t.fileName = "app.pkg";
    t.hashType = std::move(type);
    t.hashValue = std::move(value);
    t.size = size;
    return t;
}

TEST(FileSectionTargetTest, JamfHashKeepsTheTypeAndLowersTheValue) {
    // The type keeps its own case and is joined to the lowered value by a colon; an empty value,
    // or a missing type or value, gives no hash.
    EXPECT_EQ(target("SHA_512", "ABCdef", std::nullopt).jamfHash(), "SHA_512:abcdef");
    EXPECT_EQ(target("md5", "AA", std::nullopt).jamfHash(), "md5:aa");
    EXPECT_EQ(target("MD5", "", std::nullopt).jamfHash(), std::nullopt);
    EXPECT_EQ(target(std::nullopt, "aa", std::nullopt).jamfHash(), std::nullopt);
    EXPECT_EQ(target("MD5", std::nullopt, std::nullopt).jamfHash(), std::nullopt);
}

TEST(FileSectionTargetTest, SameFileComparesTheJamfHashElseTheSize) {
    FileRef parent;
    parent.fileName = "app.pkg";
    parent.sha256 = std::string(64, 'c');
    parent.jamfHash = "MD5:aa";
    parent.size = 10;

    struct Case {
        Target target;
        std::optional<FileRef> parent;
        bool same;
    };
    FileRef withoutSha = parent;
    withoutSha.sha256.reset();
    FileRef withoutHash = parent;
    withoutHash.jamfHash.reset();
    // When both sides have a hash, only the hash decides. A target with a hash never matches a
    // parent without one. With no hash on either side, both sizes must be present and equal. A
    // parent without a sha256, or no parent at all, never matches.
    const Case cases[] = {
        {target("MD5", "AA", 99), parent, true},              // the hash decides, not the size
        {target("md5", "aa", 10), parent, false},             // the type is compared as it is
        {target("MD5", "bb", 10), parent, false},
        {target("MD5", "aa", 10), withoutHash, false},
        {target(std::nullopt, std::nullopt, 10), withoutHash, true},
        {target(std::nullopt, std::nullopt, 11), withoutHash, false},
        {target(std::nullopt, std::nullopt, std::nullopt), withoutHash, false},
        {target("MD5", "aa", 10), withoutSha, false},
        {target("MD5", "aa", 10), std::nullopt, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FileSection::sameFile(cases[i].parent, cases[i].target), cases[i].same) << "case " << i;
    }
}

TEST(FileSectionTargetTest, VerifyPicksTheDigestByTypeAndIgnoresTheValuesCase) {
    // The fields are told apart by length: 64 hex characters for SHA-256, 32 for MD5 and 128 for
    // SHA-512, followed by a size of 5.
    const FileHasher::Digests digests{std::string(64, 'a'), std::string(32, 'b'), std::string(128, 'c'), 5};
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> value;
        std::optional<bool> verdict;
    };
    // A known type gives true for a matching value and false otherwise. The type matches without
    // regard to case and with or without its underscore, and the value's case is ignored.
    // "sha-256", "CRC32", an empty value or a missing type give no verdict. Example: "SHA256" is
    // known, so its 'b's are compared with the SHA-256 digest of 'a's and give false.
    const Case cases[] = {
        {"MD5", std::string(32, 'B'), true},
        {"md5", std::string(32, 'b'), true},
        {"MD5", std::string(32, 'a'), false},
        {"SHA_512", std::string(128, 'c'), true},
        {"sha512", std::string(128, 'C'), true},
        {"SHA_256", std::string(64, 'a'), true},
        {"SHA256", std::string(64, 'b'), false},
        {"sha-256", std::string(64, 'a'), std::nullopt},
        {"CRC32", "x", std::nullopt},
        {"MD5", "", std::nullopt},
        {std::nullopt, std::string(32, 'b'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSection::verify(target(c.type, c.value, std::nullopt), digests), c.verdict)
            << c.type.value_or("-") << " " << c.value.value_or("-");
    }
}

TEST(FileSectionSourceTest, LabelsAndMethods) {
    using Source = FileSection::Source;
    // A label is "jcds", "dp:" plus the point's name, or "mount:" plus the full path; both network
    // sources use GET and the share uses COPY.
    EXPECT_EQ(Source::jcds().label(), "jcds");
    EXPECT_EQ(Source::http("Main DP", "https://dp/x").label(), "dp:Main DP");
    EXPECT_EQ(Source::mount("/Volumes/Share/Packages/a.pkg").label(), "mount:/Volumes/Share/Packages/a.pkg");
    EXPECT_EQ(Source::jcds().method(), "GET");
    EXPECT_EQ(Source::http("a", "https://b").method(), "GET");
    EXPECT_EQ(Source::mount("/x").method(), "COPY");
}

}  // namespace
}  // namespace velto
