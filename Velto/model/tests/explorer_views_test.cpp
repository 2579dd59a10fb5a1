// The values the explorer's views show: sidebar, entry rows, overview.
#include <gtest/gtest.h>

#include "explorer_fixture.hpp"
#include "veltomodel/explorer_entry_row.hpp"
#include "veltomodel/explorer_overview.hpp"
#include "veltomodel/explorer_sidebar.hpp"

namespace velto {
namespace {

using ExplorerViews = testing::ExplorerFixture;
using Mark = ExplorerSidebar::Mark;

// Searches every group in turn for the row tagged with the section's pane. It returns nullptr when
// there is none, so a missing row can be checked with EXPECT_FALSE.
const ExplorerSidebar::Row* row(const ExplorerSidebar& sidebar, const std::string& sectionID) {
    for (const auto& group : sidebar.groups) {
        for (const auto& row : group.rows) {
            if (row.tag == ExplorerPane::section(sectionID)) return &row;
        }
    }
    return nullptr;
}

// The first group has no header, and five named groups follow in a fixed order. The unknown
// section is the last row of the last group. A missing privilege gives a lock mark, changes give a
// count with a tooltip and a changed dot, an unchanged section gives a bare count, and a disabled
// section gets no row.
TEST_F(ExplorerViews, SidebarGroupsAndMarks) {
    const auto second = reader(false, secondID(false));
    const ExplorerSidebar sidebar = ExplorerSidebar::of(second.get());
    std::vector<std::optional<std::string>> headers;
    for (const auto& group : sidebar.groups) headers.push_back(group.header);
    EXPECT_EQ(headers, (std::vector<std::optional<std::string>>{std::nullopt, "Devices & users", "Configuration",
                                                                "Groups", "Packages & distribution",
                                                                "Other settings"}));
    EXPECT_EQ(sidebar.groups.back().rows.back().title, testing::ExplorerInstances::kUnknownTitle);
    EXPECT_EQ(row(sidebar, "printers")->mark,
              (Mark{Mark::Kind::lock, "The API client has no privilege for this section", false, 0}));
    EXPECT_EQ(row(sidebar, "computers")->mark, (Mark{Mark::Kind::count, "Changed since the previous backup", true, 5}));
    EXPECT_EQ(row(sidebar, "scripts")->mark, (Mark{Mark::Kind::count, "", false, 3}));
    EXPECT_FALSE(row(sidebar, "mobileDevicePrestages"));  // disabled

    // mark() works from a summary alone. A failed status gives the tooltip "Failed", and a partial
    // status with one removed entry still sets the changed dot.
    SectionSummary failed;
    failed.status = SectionSummary::Status::failed;
    EXPECT_EQ(ExplorerSidebar::mark(failed).tooltip, "Failed");
    failed.status = SectionSummary::Status::partial;
    failed.counts.removed = 1;
    EXPECT_TRUE(ExplorerSidebar::mark(failed).changedDot);

    // With no reader the sidebar still has one group holding one row.
    EXPECT_EQ(ExplorerSidebar::of(nullptr).groups.size(), 1u);
    EXPECT_EQ(ExplorerSidebar::of(nullptr).groups[0].rows.size(), 1u);
}

TEST_F(ExplorerViews, EntryRows) {
    const auto second = reader(false, secondID(false));
    std::map<std::string, SearchHit> hits;
    // Keyed by entry id, and each hit carries the single excerpt "a: x".
    for (auto& entry : second->entries("policies")) hits.emplace(entry.id(), SearchHit(entry, {"a: x"}));

    // A removed entry gets a red minus badge and is struck through. It has no detail line but
    // keeps its excerpts.
    const auto removed = ExplorerEntryRow::of(hits.at("policies/removed:3"), false);
    EXPECT_EQ(removed.badge, (ExplorerChangeBadge{"minus.circle.fill", ExplorerChangeBadge::Colour::red, "Removed"}));
    EXPECT_TRUE(removed.struckThrough);
    EXPECT_FALSE(removed.detail);
    EXPECT_EQ(removed.excerpts, (std::vector<std::string>{"a: x"}));

    // Outside a search, an unreadable entry shows an error caption. With the search flag set, the
    // detail becomes the section title caption instead.
    const auto failed = ExplorerEntryRow::of(hits.at("policies/error:1"), false);
    EXPECT_EQ(failed.badge.tooltip, "Not readable");
    ASSERT_TRUE(failed.detail);
    EXPECT_EQ(failed.detail->style, ExplorerEntryRow::Line::Style::errorCaption);
    const auto searched = ExplorerEntryRow::of(hits.at("policies/error:1"), true);
    EXPECT_EQ(searched.detail, (ExplorerEntryRow::Line{"Policies", ExplorerEntryRow::Line::Style::sectionCaption}));

    // The catalogue has no title for the unknown section, so its caption falls back to the raw
    // section id.
    const auto unknown = second->entries(testing::ExplorerInstances::kUnknownSection);
    EXPECT_EQ(ExplorerEntryRow::of(SearchHit(unknown.front(), {}), true).detail->text,
              testing::ExplorerInstances::kUnknownSection);
    EXPECT_EQ(ExplorerChangeBadge::of(BackupReader::ChangeKind::unchanged).colour,
              ExplorerChangeBadge::Colour::faintSecondary);
}

// The overview has seven facts: status first, encryption second, and the date formatted for en_US
// in UTC third. The last fact names the backup it was compared with. Each attention line joins a
// title and a detail, and the second report button is enabled.
TEST_F(ExplorerViews, OverviewOfAComparedBackup) {
    const auto second = reader(false, secondID(false));
    const auto overview = ExplorerOverview::of(second->manifest(), false, "en_US", "UTC");
    EXPECT_FALSE(overview.locked);
    ASSERT_EQ(overview.backup.size(), 7u);
    EXPECT_EQ(overview.backup[0].value, "Complete with warnings");
    EXPECT_EQ(overview.backup[1].value, "Not encrypted");
    EXPECT_EQ(overview.backup[2].value, "Saturday, March 15, 2025 at 9:00\u202FAM");
    EXPECT_EQ(overview.backup[6], (ExplorerOverview::Fact{"Compared with", firstID(false)}));
    std::vector<std::string> attention;
    for (const auto& line : overview.needsAttention) attention.push_back(line.title + ": " + line.detail);
    EXPECT_EQ(attention, (std::vector<std::string>{"Policies: 2 \u00B7 +1 new \u00B7 1 changed \u00B7 \u22122 removed "
                                                   "\u00B7 1 failed",
                                                   "Printers: no privilege"}));
    EXPECT_EQ(overview.reports[1], (ExplorerOverview::ReportButton{"Security Report", "security-report.pdf", true}));
}

// The manifest is a copy with no Jamf Pro version and two key ids. Locked, the encryption fact
// lists the keys, and the fourth fact ends in a question mark. The comparison fact says it is a
// first backup, and neither report button is enabled.
TEST_F(ExplorerViews, OverviewOfAFirstEncryptedBackupWithoutItsKey) {
    BackupManifest manifest = reader(true, firstID(true))->manifest();
    manifest.jamfProVersion.reset();
    manifest.encryption->keyIDs = {"k1", "k2"};
    const auto overview = ExplorerOverview::of(manifest, true, "en_US", "UTC");
    EXPECT_TRUE(overview.locked);
    EXPECT_EQ(overview.backup[1].value, "Encrypted (org key k1, k2)");
    EXPECT_TRUE(overview.backup[3].value.ends_with(" \u00B7 ?"));
    EXPECT_EQ(overview.backup[6].value, "\u2014 (first backup)");
    EXPECT_FALSE(overview.reports[0].enabled);
    EXPECT_FALSE(overview.reports[1].enabled);
}

}  // namespace
}  // namespace velto
