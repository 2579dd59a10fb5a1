/*
 * Tests that the static section catalogue keeps its exact shape: its size and split into primary
 * and secondary lists, tallies per group and per reader kind, per-kind table rules, a few whole
 * rows, exact-string lookup, and raw-value round trips for Group and DeviceKind. The kindName
 * helper turns each definition's kind variant into a string label, so tallies and expected maps
 * can be keyed by plain strings. Every test only reads SectionCatalog's static accessors, so the
 * tests share no state and can run in any order.
 */
#include "veltocore/engine/section_catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace velto {
namespace {

using Def = SectionDefinition;

// Checks five named alternatives in turn and labels anything else "files", so any kind alternative
// not listed here is counted as "files" in the tallies.
std::string kindName(const Def& d) {
    if (d.is<Def::ClassicList>()) return "classicList";
    if (d.is<Def::ClassicSingle>()) return "classicSingle";
    if (d.is<Def::Pro>()) return "pro";
    if (d.is<Def::Devices>()) return "devices";
    if (d.is<Def::ClassicAccounts>()) return "classicAccounts";
    return "files";
}

// all() is the primary rows followed by the secondary rows. Indices 0–17 must equal primary() and
// 18–77 must equal secondary(). That makes "sites" at index 18 the first secondary row and
// "accounts" at index 23 the sixth.
TEST(SectionCatalogTest, HoldsSeventyEightSectionsInCatalogueOrder) {
    const auto& all = SectionCatalog::all();
    // ASSERT rather than EXPECT, so a wrong size stops the test before the fixed indices below can
    // read past the end.
    ASSERT_EQ(all.size(), 78u);
    EXPECT_EQ(SectionCatalog::primary().size(), 18u);
    EXPECT_EQ(SectionCatalog::secondary().size(), 60u);
    EXPECT_EQ(all.front().id, "computers");
    EXPECT_EQ(all[1].id, "mobileDevices");
    EXPECT_EQ(all[17].id, "packageFiles");
    EXPECT_EQ(all[18].id, "sites");
    EXPECT_EQ(all[23].id, "accounts");
    EXPECT_EQ(all[62].id, "computerCheckIn");
    EXPECT_EQ(all.back().id, "appRequestSettings");
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(all[i], SectionCatalog::primary()[i]);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(all[18 + i], SectionCatalog::secondary()[i]);
}

// One pass fills three tallies that must agree. The kinds sum to 39+30+5+2+1+1 = 78, and the
// groups sum to 3+7+3+5+60 = 78, with the four primary groups making up the 18 primary rows.
TEST(SectionCatalogTest, CountsPerGroupAndKind) {
    std::map<std::string, int> byKind;
    std::map<Def::Group, int> byGroup;
    std::map<std::pair<Def::Group, std::string>, int> byGroupAndKind;
    for (const auto& d : SectionCatalog::all()) {
        ++byKind[kindName(d)];
        ++byGroup[d.group];
        ++byGroupAndKind[{d.group, kindName(d)}];
    }
    EXPECT_EQ(byKind, (std::map<std::string, int>{{"classicList", 39}, {"pro", 30}, {"classicSingle", 5},
                                                  {"devices", 2}, {"classicAccounts", 1}, {"files", 1}}));
    EXPECT_EQ(byGroup, (std::map<Def::Group, int>{{Def::Group::devices, 3}, {Def::Group::configuration, 7},
                                                  {Def::Group::groups, 3}, {Def::Group::content, 5},
                                                  {Def::Group::secondary, 60}}));
    using G = Def::Group;
    // Each group's kinds add up to its total in byGroup: devices 2+1 = 3, configuration 5+2 = 7,
    // content 1+3+1 = 5, secondary 29+25+5+1 = 60. The "devices" and "files" kinds occur only in
    // primary groups, and "classicSingle" and "classicAccounts" only in the secondary group.
    std::map<std::pair<G, std::string>, int> expected{
        {{G::devices, "devices"}, 2},        {{G::devices, "classicList"}, 1},
        {{G::configuration, "classicList"}, 5}, {{G::configuration, "pro"}, 2},
        {{G::groups, "classicList"}, 3},     {{G::content, "classicList"}, 1},
        {{G::content, "pro"}, 3},            {{G::content, "files"}, 1},
        {{G::secondary, "classicList"}, 29}, {{G::secondary, "pro"}, 25},
        {{G::secondary, "classicSingle"}, 5}, {{G::secondary, "classicAccounts"}, 1}};
    EXPECT_EQ(byGroupAndKind, expected);
}

TEST(SectionCatalogTest, TablePropertiesHold) {
    std::set<std::string> ids, titles;
    for (const auto& d : SectionCatalog::all()) {
        // set::insert reports false in .second for a value already present, so a repeated id or
        // title fails here and the streamed value names the repeat.
        EXPECT_TRUE(ids.insert(d.id).second) << d.id;
        EXPECT_TRUE(titles.insert(d.title).second) << d.title;
        EXPECT_FALSE(d.privilege.empty()) << d.id;
        // Every classic list row must use the same string for its detail and list fields and must
        // have a non-empty key.
        if (auto* list = std::get_if<Def::ClassicList>(&d.kind)) {
            EXPECT_EQ(list->detail, list->list) << d.id;
            EXPECT_FALSE(list->key.empty()) << d.id;
        }
        if (auto* pro = std::get_if<Def::Pro>(&d.kind)) {
            // Among Pro rows, only "blueprints" has a detail path, and that path must equal its
            // list path. Every Pro row is keyed by {"id"} except jcdsFiles, which is keyed by
            // {"fileName"}.
            EXPECT_EQ(pro->detail.has_value(), d.id == "blueprints") << d.id;
            if (pro->detail) {
                EXPECT_EQ(*pro->detail, pro->path);
            }
            EXPECT_EQ(pro->idKeys, std::vector<std::string>{d.id == "jcdsFiles" ? "fileName" : "id"}) << d.id;
        }
    }
    // Privilege strings can be shared by two sections, can be the "(any)" marker, or can join
    // several role names with a comma in one string.
    EXPECT_EQ(SectionCatalog::definition("computerCheckIn")->privilege, "Read Computer Check-In");
    EXPECT_EQ(SectionCatalog::definition("checkInSettings")->privilege, "Read Computer Check-In");
    EXPECT_EQ(SectionCatalog::definition("jamfProInformation")->privilege, "(any)");
    EXPECT_EQ(SectionCatalog::definition("computerGroups")->privilege,
              "Read Smart Computer Groups, Read Static Computer Groups");
}

// Row lists the five fields in the order SectionDefinition takes them, so each row can build its
// expected Def in one brace initializer and be compared whole.
TEST(SectionCatalogTest, SpotChecksOfRows) {
    struct Row {
        const char* id;
        const char* title;
        Def::Group group;
        Def::Kind kind;
        const char* privilege;
    };
    // Pro takes the list path, an optional detail path and the id keys, in that order. This
    // matches the jcdsFiles check in LookupIsExact.
    const Row rows[] = {
        {"computers", "Computers", Def::Group::devices, Def::Devices{Def::DeviceKind::computers}, "Read Computers"},
        {"computerConfigurationProfiles", "Computer configuration profiles", Def::Group::configuration,
         Def::ClassicList{"osxconfigurationprofiles", "os_x_configuration_profiles", "osxconfigurationprofiles"},
         "Read macOS Configuration Profiles"},
        {"blueprints", "Blueprints (declarative device management)", Def::Group::secondary,
         Def::Pro{"api/blueprints", "api/blueprints", {"id"}}, "Read Blueprints"},
        {"accounts", "Jamf Pro user accounts and groups", Def::Group::secondary, Def::ClassicAccounts{},
         "Read Accounts"},
        {"smtpServer", "SMTP server", Def::Group::secondary, Def::ClassicSingle{"smtpserver"}, "Read SMTP Server"},
        {"packageFiles", "Package binaries", Def::Group::content, Def::Files{},
         "Read Jamf Content Distribution Server Files (cloud) / HTTP access to file share DPs"},
        {"computerPrestages", "Computer PreStage enrollments", Def::Group::secondary,
         Def::Pro{"api/v3/computer-prestages", std::nullopt, {"id"}}, "Read Computer PreStage Enrollments"},
    };
    for (const auto& row : rows) {
        // Checked before the dereference on the next line, so an id missing from the catalogue
        // stops that row with its id printed.
        auto d = SectionCatalog::definition(row.id);
        ASSERT_TRUE(d) << row.id;
        EXPECT_EQ(*d, (Def{row.id, row.title, row.group, row.kind, row.privilege})) << row.id;
    }
}

// Lookup is exact: wrong case, an empty string and a trailing space all return an empty result.
TEST(SectionCatalogTest, LookupIsExact) {
    EXPECT_FALSE(SectionCatalog::definition("Computers"));
    EXPECT_FALSE(SectionCatalog::definition(""));
    EXPECT_FALSE(SectionCatalog::definition("computers "));
    auto jcds = SectionCatalog::definition("jcdsFiles");
    ASSERT_TRUE(jcds);
    EXPECT_EQ(jcds->kind, Def::Kind(Def::Pro{"api/v1/jcds/files", std::nullopt, {"fileName"}}));
    // fileDependencies returns three ids in this fixed order. The loop below requires each of them
    // to resolve in the catalogue.
    EXPECT_EQ(SectionCatalog::fileDependencies(),
              (std::vector<std::string>{"packages", "distributionPoints", "jcdsFiles"}));
    for (const auto& id : SectionCatalog::fileDependencies()) EXPECT_TRUE(SectionCatalog::definition(id)) << id;
}

// Pro equality is sensitive to the order of idKeys. It also tells an absent detail apart from a
// present one, even when that detail equals the path.
TEST(SectionCatalogTest, KindEqualityComparesEveryParameter) {
    Def a{"x", "X", Def::Group::secondary, Def::Pro{"p", std::nullopt, {"id", "name"}}, "Read X"};
    Def b = a;
    b.kind = Def::Pro{"p", std::nullopt, {"name", "id"}};
    EXPECT_NE(a, b);
    b.kind = Def::Pro{"p", std::string("p"), {"id", "name"}};
    EXPECT_NE(a, b);
    b.kind = Def::Pro{"p", std::nullopt, {"id", "name"}};
    EXPECT_EQ(a, b);
    EXPECT_NE(Def::Kind(Def::Devices{Def::DeviceKind::computers}),
              Def::Kind(Def::Devices{Def::DeviceKind::mobileDevices}));
}

// allGroups yields the five groups in the order of the raw labels below, and each label must parse
// back to the group it came from.
TEST(SectionCatalogTest, GroupAndDeviceKindRawValues) {
    std::vector<std::string> raw;
    for (auto g : Def::allGroups()) {
        raw.emplace_back(Def::rawValue(g));
        EXPECT_EQ(Def::groupFromRawValue(Def::rawValue(g)), g);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"Devices & users", "Configuration", "Groups",
                                             "Packages & distribution", "Other settings"}));
    // Parsing accepts only the exact raw label. The enumerator name "secondary", a case change or
    // a leading space all fail. DeviceKind raw values, by contrast, are the enumerator spellings
    // themselves.
    EXPECT_EQ(Def::groupFromRawValue("Other settings"), Def::Group::secondary);
    EXPECT_FALSE(Def::groupFromRawValue("Other Settings"));
    EXPECT_FALSE(Def::groupFromRawValue("secondary"));
    EXPECT_FALSE(Def::groupFromRawValue(" Groups"));
    EXPECT_EQ(Def::deviceKindFromRawValue("computers"), Def::DeviceKind::computers);
    EXPECT_EQ(Def::deviceKindFromRawValue("mobileDevices"), Def::DeviceKind::mobileDevices);
    EXPECT_FALSE(Def::deviceKindFromRawValue("Computers"));
    EXPECT_EQ(Def::rawValue(Def::DeviceKind::mobileDevices), "mobileDevices");
}


}  // namespace
}  // namespace velto
