// Explorer targets as the window registry stores and restores them.
#include <gtest/gtest.h>

#include <unordered_set>

#include "explorer_fixture.hpp"
#include "veltomodel/explorer_target.hpp"

namespace velto {
namespace {

// One stored form: `name` becomes the test's suffix, `json` is the text given to decode, and
// `decodes` is whether a target should come back.
struct DecodeCase {
    const char* name;
    const char* json;
    bool decodes;
};

class ExplorerTargetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ExplorerTargetDecode, StoredValue) {
    // Only checks whether decoding succeeds, not which values come out.
    EXPECT_EQ(ExplorerTarget::decode(GetParam().json).has_value(), GetParam().decodes) << GetParam().json;
}

// The table's rules are these. root, slug and backupID are required and must be strings, and
// unknown keys are ignored. preset may be null, or an object with boolean "changes" and
// "contents", while section, search and entry are optional. A slug is refused when empty, "." or
// "..", absolute, or containing a slash or NUL. A backupID with ".." is refused. So is text that
// is not a JSON object. The lambda uses each name as the test suffix, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Table, ExplorerTargetDecode,
    ::testing::Values(
        DecodeCase{"plain", R"({"root":"/b","slug":"jamf.test","backupID":"2025-03-14T090000Z"})", true},
        DecodeCase{"unknownKeys", R"({"root":"/b","slug":"s","backupID":"i","other":1})", true},
        DecodeCase{"nullPreset", R"({"root":"/b","slug":"s","backupID":"i","preset":null})", true},
        DecodeCase{"fullPreset",
                   R"({"root":"/b","slug":"s","backupID":"i","preset":{"section":"policies","changes":true,)"
                   R"("search":"x","contents":true,"entry":"Mac 1"}})",
                   true},
        DecodeCase{"presetFlagsOnly", R"({"root":"/b","slug":"s","backupID":"i","preset":{"changes":false,"contents":false}})",
                   true},
        DecodeCase{"noRoot", R"({"slug":"s","backupID":"i"})", false},
        DecodeCase{"noSlug", R"({"root":"/b","backupID":"i"})", false},
        DecodeCase{"noBackupID", R"({"root":"/b","slug":"s"})", false},
        DecodeCase{"numberSlug", R"({"root":"/b","slug":3,"backupID":"i"})", false},
        DecodeCase{"presetWithoutChanges", R"({"root":"/b","slug":"s","backupID":"i","preset":{"contents":false}})",
                   false},
        DecodeCase{"presetWithoutContents", R"({"root":"/b","slug":"s","backupID":"i","preset":{"changes":true}})",
                   false},
        DecodeCase{"presetStringFlag",
                   R"({"root":"/b","slug":"s","backupID":"i","preset":{"changes":"true","contents":false}})", false},
        DecodeCase{"presetNotObject", R"({"root":"/b","slug":"s","backupID":"i","preset":[]})", false},
        DecodeCase{"slugDotDot", R"({"root":"/b","slug":"..","backupID":"i"})", false},
        DecodeCase{"slugDot", R"({"root":"/b","slug":".","backupID":"i"})", false},
        DecodeCase{"slugEmpty", R"({"root":"/b","slug":"","backupID":"i"})", false},
        DecodeCase{"slugWithSlash", R"({"root":"/b","slug":"a/b","backupID":"i"})", false},
        DecodeCase{"slugAbsolute", R"({"root":"/b","slug":"/etc","backupID":"i"})", false},
        DecodeCase{"slugNul", R"({"root":"/b","slug":"a\u0000b","backupID":"i"})", false},
        DecodeCase{"backupIDUp", R"({"root":"/b","slug":"s","backupID":"../../x"})", false},
        DecodeCase{"backupIDDotDot", R"({"root":"/b","slug":"s","backupID":".."})", false},
        DecodeCase{"notJson", "root=/b", false}, DecodeCase{"array", "[]", false}),
    [](const auto& info) { return std::string(info.param.name); });

// encode writes keys in sorted order and leaves out a preset that is nullopt. backupFolder joins
// root, slug, "backups" and backupID.
TEST(ExplorerTarget, RoundTripsWithAndWithoutPreset) {
    ExplorerTarget plain{"/backups", "jamf.test", "2025-03-14T090000Z", std::nullopt};
    EXPECT_EQ(plain.encode(), R"({"backupID":"2025-03-14T090000Z","root":"/backups","slug":"jamf.test"})");
    EXPECT_EQ(ExplorerTarget::decode(plain.encode()), plain);

    ExplorerTarget preset = plain;
    // The preset is built in field order: section, changes, search, contents, entry. A nullopt
    // search is left out of the JSON, as the expected object shows.
    preset.preset = ExplorerPreset{"policies", false, std::nullopt, true, "Policy 2"};
    EXPECT_EQ(preset.toJson()["preset"],
              (orlim::Json{{"section", "policies"}, {"changes", false}, {"contents", true}, {"entry", "Policy 2"}}));
    EXPECT_EQ(ExplorerTarget::decode(preset.encode()), preset);
    EXPECT_EQ(plain.backupFolder(), std::filesystem::path("/backups/jamf.test/backups/2025-03-14T090000Z"));
}

// Equality and hashing tell an absent preset from an empty one, and an empty-but-set search or
// entry from an absent one. Of the five inserts, plain comes twice, so the set holds 4. The hash
// depends on which field is set, not only on emptiness.
TEST(ExplorerTarget, APresetMakesAnotherWindow) {
    const ExplorerTarget plain{"/b", "s", "i", std::nullopt};
    ExplorerTarget empty = plain;
    empty.preset = ExplorerPreset{};
    ExplorerTarget searched = empty;
    searched.preset->search = "";
    ExplorerTarget entry = empty;
    entry.preset->entry = "";

    std::unordered_set<ExplorerTarget> windows{plain, empty, searched, entry, plain};
    EXPECT_EQ(windows.size(), 4u);
    EXPECT_NE(std::hash<ExplorerTarget>{}(searched), std::hash<ExplorerTarget>{}(entry));
}

using ExplorerFixtureInstances = testing::ExplorerFixture;

// The fixture's own addition: a section the catalogue does not know, last and
// in the last group, readable with the key and sealed without it.
TEST_F(ExplorerFixtureInstances, UnknownSectionComesLast) {
    // For both instances, the second backup's last section is the unknown one, placed in the
    // secondary group with 2 entries. Its parent is the first backup, and the repository verifies.
    for (const bool encrypted : {false, true}) {
        const auto second = reader(encrypted, secondID(encrypted));
        ASSERT_TRUE(second);
        const auto sections = second->sections();
        ASSERT_FALSE(sections.empty());
        EXPECT_EQ(sections.back().id(), testing::ExplorerInstances::kUnknownSection);
        EXPECT_EQ(sections.back().group, SectionDefinition::Group::secondary);
        EXPECT_EQ(second->entries(testing::ExplorerInstances::kUnknownSection).size(), 2u);
        EXPECT_EQ(second->manifest().parentBackupID, firstID(encrypted));
        testing::ExplorerInstances::expectVerifies(instance(encrypted).repository(), secondID(encrypted));
    }
    // Without keys the encrypted backup's reader still opens, but the unknown section gives no
    // entries. unlockKeys restores the keys for other tests.
    forgetKeys();
    EXPECT_TRUE(reader(true, secondID(true))->entries(testing::ExplorerInstances::kUnknownSection).empty());
    unlockKeys();
}

}  // namespace
}  // namespace velto
