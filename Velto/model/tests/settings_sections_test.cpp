/*
 * Tests the data sections settings against the section catalogue. groups() builds one group per
 * catalogue group with one row per section, the disabled sections are stored as a comma-joined
 * text under DisabledSections, and a forced value for that key locks the whole list. The switches
 * shown above the list lock only by their own keys.
 */
#include "veltomodel/settings_sections.hpp"

#include <veltocore/catalog/section_catalog.hpp>

#include "settings_fixture.hpp"

namespace velto {
namespace {

class SectionSettingsTest : public testing::SettingsFixture {
protected:
    SectionSettings sections() { return SectionSettings(settings()); }

    // Flattens every group's rows into id to enabled, so a test can look a section up by id
    // whatever group holds it.
    std::map<std::string, bool> enabledByID() {
        std::map<std::string, bool> enabled;
        for (const auto& group : sections().groups()) {
            for (const auto& row : group.rows) {
                enabled[row.id] = row.enabled;
            }
        }
        return enabled;
    }
};

TEST_F(SectionSettingsTest, GroupsFollowTheCatalogue) {
    const auto groups = sections().groups();
    std::vector<std::string> titles;
    std::vector<std::string> ids;
    // Each row must sit in the group its catalogue definition names; ids are gathered in display
    // order for comparison with the catalogue below.
    for (const auto& group : groups) {
        titles.push_back(group.title);
        for (const auto& row : group.rows) {
            EXPECT_EQ(SectionCatalog::definition(row.id)->group, group.group);
            ids.push_back(row.id);
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Devices & users", "Configuration", "Groups",
                                                "Packages & distribution", "Other settings"}));
    // Within each group the catalogue order, and every section once.
    std::vector<std::string> catalogue;
    // Expected order: groups in allGroups() order, and within each group the catalogue order.
    // Equality also shows that no section is missing or repeated, and the size check pins the
    // catalogue at 78 sections.
    for (auto group : SectionDefinition::allGroups()) {
        for (const auto& section : SectionCatalog::all()) {
            if (section.group == group) catalogue.push_back(section.id);
        }
    }
    EXPECT_EQ(ids, catalogue);
    EXPECT_EQ(ids.size(), 78u);
    const auto& first = groups[0].rows[0];
    EXPECT_EQ(first.title, SectionCatalog::all()[0].title);
    EXPECT_EQ(first.privilege, SectionCatalog::all()[0].privilege);
}

TEST_F(SectionSettingsTest, TurningASectionOffAndOnAgainLeavesAnEmptyText) {
    EXPECT_TRUE(stored("DisabledSections").is_null());
    sections().setSection("policies", false);
    sections().setSection("computers", false);
    // The stored text is sorted, not in the order sections were turned off: computers comes before
    // policies although policies was turned off first.
    EXPECT_EQ(stored("DisabledSections"), "computers,policies");
    EXPECT_FALSE(enabledByID()["policies"]);
    sections().setSection("policies", true);
    sections().setSection("computers", true);
    // Turning every section back on leaves an empty string under the key rather than removing it.
    EXPECT_EQ(stored("DisabledSections"), "");

    // After a restart the empty text reads as nothing disabled, and with nothing forced the list
    // stays editable.
    reopen();
    EXPECT_TRUE(sections().groups()[0].rows[0].enabled);
    EXPECT_FALSE(sections().sectionsLocked());
}

TEST_F(SectionSettingsTest, AnyForcedValueLocksEverySection) {
    // A forced array is matched entry by entry without trimming, so " policies" matches no id; a
    // forced plain string is read as well, and either form locks every section.
    force({{"DisabledSections", {"scripts", " policies"}}});
    EXPECT_TRUE(sections().sectionsLocked());
    auto enabled = enabledByID();
    EXPECT_FALSE(enabled["scripts"]);
    EXPECT_TRUE(enabled["policies"]);  // the forced text keeps its space
    EXPECT_TRUE(enabled["computers"]);

    force({{"DisabledSections", "computers"}});
    EXPECT_TRUE(sections().sectionsLocked());
    EXPECT_FALSE(enabledByID()["computers"]);
}

TEST_F(SectionSettingsTest, SwitchesAboveTheSectionsFollowTheirOwnKeys) {
    // DownloadFiles is forced alone: it locks that switch but neither the other switch nor the
    // section list, and the unlocked switch still stores and reloads.
    force({{"DownloadFiles", false}});
    EXPECT_TRUE(sections().downloadFiles().isLocked());
    EXPECT_FALSE(sections().downloadFiles().value);
    EXPECT_FALSE(sections().includeClassicDeviceRecords().isLocked());
    EXPECT_FALSE(sections().sectionsLocked());
    sections().setIncludeClassicDeviceRecords(false);
    EXPECT_EQ(stored("IncludeClassicDeviceRecords"), "false");
    reopen();
    EXPECT_FALSE(sections().includeClassicDeviceRecords().value);
}

}  // namespace
}  // namespace velto
