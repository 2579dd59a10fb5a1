// How describe() assembles facts, lists, texts and the outline from the
// stored variants, whatever the section's recipe.
#include "veltocore/reading/object_describer.hpp"

#include <orlim/byte_count.hpp>
#include <gtest/gtest.h>

namespace velto {
namespace {

using orlim::Json;
using Fact = ObjectDescription::Fact;
using Node = ObjectDescription::OutlineNode;

// Checks how ObjectDescriber::describe turns stored variants into a description's kind, facts,
// lists, texts and outline, and how genericSpec and text behave on their own. The helpers variants
// and describe parse role/JSON pairs into the Variant vector in the given order and call describe
// with the fixed title "Thing". Most tests hinge on that order, because an earlier variant is
// searched before a later one. Further cases cover which renderings count as empty, the hiding and
// truncating of outline values, and the kTooDeeplyNested marker that ends very deep input.
std::vector<ObjectDescriber::Variant> variants(std::initializer_list<std::pair<const char*, const char*>> texts) {
    std::vector<ObjectDescriber::Variant> result;
    for (const auto& [role, text] : texts) {
        // Each pair becomes one Variant, kept in input order so tests can control which variant
        // describe searches first.
        result.emplace_back(role, Json::parse(text));
    }
    return result;
}

ObjectDescription describe(std::string_view section, std::initializer_list<std::pair<const char*, const char*>> texts,
                           std::optional<FileRef> file = std::nullopt) {
    // The file defaults to nullopt, so no file facts appear unless a test passes one.
    return ObjectDescriber::describe(section, "Thing", variants(texts), file);
}

TEST(DescribeTest, NoVariantsGiveOnlyKindAndFileFacts) {
    // The size of 1'500'000 yields a "File size" fact rendered by orlim::formatByteCount, and
    // Status::reused renders as "Same as previous backup".
    FileRef file{"App.pkg", "ab", 1'500'000, "jcds", FileRef::Status::reused, {}, {}, {}};
    // With no variants, only the title, the kind taken from the section ("policies" to "Policies")
    // and the file facts are filled in.
    const auto d = ObjectDescriber::describe("policies", "Install App", {}, file);
    EXPECT_EQ(d.title, "Install App");
    EXPECT_EQ(d.kind, "Policies");
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"File", "App.pkg"},
                                          {"File size", orlim::formatByteCount(1'500'000)},
                                          {"File in backup", "Same as previous backup"}}));
    EXPECT_TRUE(d.lists.empty());
    EXPECT_TRUE(d.texts.empty());
    EXPECT_TRUE(d.outline.empty());
    EXPECT_TRUE(d.changes.empty());
    EXPECT_EQ(d.file, file);
}

TEST(DescribeTest, FileWithoutSizeHasNoSizeFact) {
    // An empty size field drops the "File size" fact rather than showing zero, and
    // Status::unavailable renders as "Not available: no source".
    FileRef file{"App.pkg", {}, {}, {}, FileRef::Status::unavailable, {}, {}, {}};
    const auto d = ObjectDescriber::describe("packageFiles", "App.pkg", {}, file);
    // The kind is a fixed display name per section, not a capitalised section name: "packageFiles"
    // becomes "Package binaries".
    EXPECT_EQ(d.kind, "Package binaries");
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"File", "App.pkg"}, {"File in backup", "Not available: no source"}}));
}

TEST(DescribeTest, UnknownSectionIsItsOwnKindAndDescribedGenerically) {
    // A section with no display name keeps its raw name as the kind. Its facts are sorted
    // byte-wise ('A' before 'z') and get a capitalised first letter, and the number 1 renders as
    // "1".
    const auto d = describe("laterSection", {{"pro", R"({"zeta": 1, "Alpha": "a"})"}});
    EXPECT_EQ(d.kind, "laterSection");
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Alpha", "a"}, {"Zeta", "1"}}));
}

TEST(DescribeTest, EarlierVariantWinsEvenWithALaterCandidate) {
    // Serial number: hardware.serialNumber, then general.serial_number.
    const auto d = describe("computers", {{"pro", R"({"id": "1", "general": {"serial_number": "FROM-PRO"}})"},
                                          {"classic", R"({"computer": {"hardware": {"serialNumber": "FROM-CLASSIC"}}})"}});
    // The recipe tries hardware.serialNumber before general.serial_number, but each variant is
    // searched through all its candidates before the next variant is tried, so the pro value wins.
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Serial number", "FROM-PRO"}}));
}

TEST(DescribeTest, EmptyRenderingsGiveNoFactButFalseDoes) {
    const auto d = describe("distributionPoints", {{"classic", R"({"distribution_point": {
        "ip_address": "", "server": null, "is_master": false, "connection_type": [], "protocol": {},
        "share_name": "CasperShare"}})"}});
    // An empty string, null, an empty array and an empty object all render as nothing and give no
    // fact, while false renders as "No".
    EXPECT_EQ(d.facts, (std::vector<Fact>{{"Master", "No"}, {"Share", "CasperShare"}}));
}

TEST(DescribeTest, FirstFactWithALabelWinsAndAnEmptyOneBlocksNothing) {
    // Both keys are labelled "Site name"; the one sorting first is null.
    const auto nullFirst = describe("departments", {{"classic", R"({"general": {"site_name": "HQ", "siteName": null}})"}});
    // "siteName" sorts before "site_name" because 'N' is below '_'. Its null value is skipped, so
    // the later "HQ" still fills the label.
    EXPECT_EQ(nullFirst.facts, (std::vector<Fact>{{"Site name", "HQ"}}));
    const auto bothSet = describe("departments", {{"classic", R"({"general": {"site_name": "B", "siteName": "A"}})"}});
    // When both keys are set, the first one in sort order ("siteName", value "A") takes the label
    // and "B" is dropped.
    EXPECT_EQ(bothSet.facts, (std::vector<Fact>{{"Site name", "A"}}));
}

TEST(DescribeTest, GenericRecipeTakesTwentySortedScalarsWithoutIdNameOrSecrets) {
    // There are 30 scalar keys k10..k39, plus id, name, a secret-like key, an array, an object and
    // a null, so the 20-fact cap and every exclusion are exercised at once.
    Json general = Json::object();
    for (int i = 10; i < 40; ++i) {
        general["k" + std::to_string(i)] = i;
    }
    general["id"] = 7;
    general["name"] = "n";
    general["a_password"] = "pw";
    general["Blist"] = Json::array({1});
    general["Cmap"] = Json::object({{"x", 1}});
    general["Dnull"] = nullptr;
    const Json value = {{"wrapper", {{"general", general}, {"other", 1}}}};
    const auto spec = ObjectDescriber::genericSpec(&value["wrapper"]);
    // In byte order the capitals sort first: the array and the object are skipped as non-scalars,
    // the null is kept as a candidate, and id, name and a_password are dropped, so Dnull plus
    // k10..k28 fill exactly 20 slots.
    ASSERT_EQ(spec.facts.size(), 20u);
    EXPECT_EQ(spec.facts[0].label, "Dnull");
    // The candidate path starts at "general" inside the passed object, not at the object itself.
    EXPECT_EQ(spec.facts[0].candidates, (std::vector<ObjectDescriber::KeyPath>{{"general", "Dnull"}}));
    EXPECT_EQ(spec.facts[1].label, "K10");
    EXPECT_EQ(spec.facts[19].label, "K28");
    EXPECT_TRUE(spec.lists.empty() && spec.texts.empty() && !spec.payloads && !spec.custom);
    // A null pointer and a non-object value both give a spec with no facts.
    EXPECT_TRUE(ObjectDescriber::genericSpec(nullptr).facts.empty());
    const Json scalar = 5;
    EXPECT_TRUE(ObjectDescriber::genericSpec(&scalar).facts.empty());
}

TEST(DescribeTest, ListsSkipAbsentEntriesKeepEmptyOnesAndTryLaterValues) {
    const auto d = describe("computerExtensionAttributes",
                            {{"pro", R"({"popupMenuChoices": "not an array"})"},
                             {"classic", R"({"popupMenuChoices": [null, "", "Blue", []]})"}});
    ASSERT_EQ(d.lists.size(), 1u);
    EXPECT_EQ(d.lists[0].title, "Pop-up choices (2)");
    // Null and [] count as absent and are dropped, while "" is kept as an entry. The title's count
    // (2) counts only the kept entries.
    EXPECT_EQ(d.lists[0].entries, (std::vector<std::string>{"", "Blue"}));
}

TEST(DescribeTest, ListFieldsJoinWithMiddleDotsAndSkipEmptyElements) {
    const auto d = describe("computers", {{"pro", R"({"applications": [{"name": "Safari", "version": "17.1"},
        {"name": "", "version": null}, {"version": "2"}], "groupMemberships": []})"}});
    ASSERT_EQ(d.lists.size(), 1u);
    EXPECT_EQ(d.lists[0].title, "Applications (2)");
    EXPECT_EQ(d.lists[0].entries, (std::vector<std::string>{"Safari \u00B7 17.1", "2"}));
}

TEST(DescribeTest, AnEmptyTextMovesOnToTheNextValueNotTheNextCandidate) {
    const auto d = describe("scripts", {{"pro", R"({"scriptContents": ""})"},
                                        {"classic", R"({"scriptContents": "#!/bin/sh\necho 2024-05-01T10:22:33Z"})"}});
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0], (ObjectDescription::Text{"Script", "#!/bin/sh\necho 2024-05-01T10:22:33Z", true}));
    const auto dateOnly = describe("scripts", {{"pro", R"({"scriptContents": "2024-05-01T10:22:33Z"})"}});
    EXPECT_EQ(dateOnly.texts.at(0).text, "2024-05-01T10:22:33Z");  // verbatim, never a date
}

TEST(DescribeTest, OneMapVariantOutlinesItsFieldsDirectly) {
    const auto d = describe("departments", {{"classic", R"({"department": {"name": "IT", "id": 3, "tags": [],
        "members": [{"name": "Ann"}, {"x": 1}, 5, {"id": 9}], "site": {"name": "HQ"}, "gone": null}})"}});
    const std::vector<Node> expected{
        {"classic.gone", "Gone", "\u2014", std::nullopt},
        {"classic.id", "Id", "3", std::nullopt},
        {"classic.members", "Members", "4",
         std::vector<Node>{{"classic.members[0]", "Ann", std::nullopt, std::vector<Node>{{"classic.members[0].name", "Name", "Ann", std::nullopt}}},
                           {"classic.members[1]", "2", std::nullopt, std::vector<Node>{{"classic.members[1].x", "X", "1", std::nullopt}}},
                           {"classic.members[2]", "3", "5", std::nullopt},
                           {"classic.members[3]", "9", std::nullopt, std::vector<Node>{{"classic.members[3].id", "Id", "9", std::nullopt}}}}},
        {"classic.name", "Name", "IT", std::nullopt},
        {"classic.site", "Site", std::nullopt, std::vector<Node>{{"classic.site.name", "Name", "HQ", std::nullopt}}},
        {"classic.tags", "Tags", "none", std::vector<Node>{}},
    };
    EXPECT_EQ(d.outline, expected);
}

TEST(DescribeTest, TwoVariantsOutlineUnderTheirTitles) {
    const auto d = describe("departments", {{"pro", R"({"name": "IT"})"}, {"classic", R"("plain")"}});
    // With two variants, each gets a top node whose title is fixed by its role. A scalar variant
    // such as "plain" has neither a value nor children.
    const std::vector<Node> expected{
        {"pro", "Jamf Pro API", std::nullopt, std::vector<Node>{{"pro.name", "Name", "IT", std::nullopt}}},
        {"classic", "Classic API", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(d.outline, expected);
    const auto scalar = describe("departments", {{"list", "42"}});
    EXPECT_EQ(scalar.outline, (std::vector<Node>{{"list", "List entry", std::nullopt, std::nullopt}}));
}

TEST(DescribeTest, OutlineHidesTheValuesOfSecretLikeFields) {
    const auto d = describe("ldapServers", {{"classic", R"({"ldap_server": {"connection": {
        "account": {"distinguished_username": "cn=reader", "password_sha256": "9f86d081884c"},
        "bindPassword": {"value": "hunter2"}, "token": null}}})"}});
    ASSERT_EQ(d.outline.size(), 1u);
    // The single variant's "ldap_server" wrapper is unwrapped, so the one top row is "connection".
    // Its children are account, bindPassword and token in sorted order.
    const auto& connection = *d.outline[0].children;
    // Inside account, password_sha256 sorts after distinguished_username, so it is at(1). Its
    // value is hidden while the username is not.
    EXPECT_EQ(connection[0].children->at(1),
              (Node{"classic.connection.account.password_sha256", "Password sha256", "(hidden)", std::nullopt}));
    // A secret-like key holding an object is hidden as a whole, with no children shown.
    EXPECT_EQ(connection[1], (Node{"classic.connection.bindPassword", "Bind password", "(hidden)", std::nullopt}));
    // A null secret-like field still shows the null dash rather than "(hidden)".
    EXPECT_EQ(connection[2], (Node{"classic.connection.token", "Token", "\u2014", std::nullopt}));
}

// A row shows a few lines of its value; a megabyte text is cut, on a whole
// character, and still whole in the script's own text.
TEST(DescribeTest, OutlineCutsLongTextsButTheScriptTextIsWhole) {
    const std::size_t limit = ObjectDescriber::kMaxOutlineValueBytes;
    // The prefix is 12 bytes, so after limit - 13 'x' bytes the 2-byte é occupies bytes limit-1
    // and limit. A cut at limit would split it, so the é is dropped whole before the ellipsis.
    const std::string script = "#!/bin/sh\n# " + std::string(limit - 13, 'x') + "\u00e9" + std::string(1 << 20, 'y');
    std::vector<ObjectDescriber::Variant> given;
    given.emplace_back("classic", Json{{"id", 1}, {"name", "Clean"}, {"scriptContents", script},
                                       {"notes", std::string(limit, 'n')}});
    const auto d = ObjectDescriber::describe("scripts", "Clean", given, std::nullopt);
    // Only top-level rows are searched. A missing id records a failure and returns nullopt, so the
    // comparison fails instead of crashing.
    const auto leaf = [&](const std::string& id) -> std::optional<std::string> {
        for (const Node& node : d.outline) {
            if (node.id == id) return node.value;
        }
        ADD_FAILURE() << id;
        return std::nullopt;
    };
    EXPECT_EQ(leaf("classic.scriptContents"), "#!/bin/sh\n# " + std::string(limit - 13, 'x') + "\u2026");
    // A value of exactly limit bytes is not cut.
    EXPECT_EQ(leaf("classic.notes"), std::string(limit, 'n'));
    ASSERT_FALSE(d.texts.empty());
    EXPECT_EQ(d.texts.front().text, script);
}

// The archive keeps objects nested deeper than its canonical form as raw
// bytes; describing one must end in a marker, not in a stack overflow.
TEST(DescribeTest, DeeplyNestedObjectsAreDescribedWithoutRecursingToTheBottom) {
    constexpr int kDepth = 100'000;
    // 100,000 nested arrays, and below 100,000 single-key "name" objects. This assumes Json::parse
    // accepts that depth.
    std::string arrays(kDepth, '[');
    arrays.append(kDepth, ']');
    std::string names;
    for (int i = 0; i < kDepth; ++i) {
        names += R"({"name":)";
    }
    names += "\"bottom\"";
    names.append(kDepth, '}');
    std::vector<ObjectDescriber::Variant> stored;
    stored.emplace_back("pro", Json::parse(R"({"general": {"arrays": )" + arrays + R"(, "names": )" + names + "}}"));

    const auto d = ObjectDescriber::describe("departments", "Deep", stored, std::nullopt);
    // The single variant is unwrapped: the outline begins with pro.arrays.
    const Node* node = &d.outline.at(0);
    EXPECT_EQ(node->id, "pro.arrays");
    // Each level has exactly one child, so walking the first child to the end counts the depth at
    // which describe stopped.
    int depth = 1;
    while (node->children) {
        ASSERT_EQ(node->children->size(), 1u);
        node = &node->children->front();
        ++depth;
    }
    EXPECT_EQ(node->value, ObjectDescriber::kTooDeeplyNested);
    // The marker must appear near kMaxDepth: above kMaxDepth - 5 and at most kMaxDepth + 1 rows
    // down.
    EXPECT_LE(depth, ObjectDescriber::kMaxDepth + 1);
    EXPECT_GT(depth, ObjectDescriber::kMaxDepth - 5);

    const Json& general = stored[0].second["general"];
    // text() on the same deep values returns the marker too, instead of recursing to the bottom.
    EXPECT_EQ(ObjectDescriber::text(general["arrays"]), ObjectDescriber::kTooDeeplyNested);
    EXPECT_EQ(ObjectDescriber::text(general["names"]), ObjectDescriber::kTooDeeplyNested);
    EXPECT_EQ(d.outline.at(1).id, "pro.names");
    EXPECT_EQ(d.outline.at(1).value, std::nullopt);  // a map shows no value
}

}  // namespace
}  // namespace velto
