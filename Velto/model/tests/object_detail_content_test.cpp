// What the detail pane shows for rows of a backup the real engine wrote.
#include "veltomodel/object_detail_content.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "object_detail_fixture.hpp"

namespace {

using namespace velto;
using ChangeKind = BackupReader::ChangeKind;
using Content = ObjectDetailContent;

// load() goes the whole way, from the fixture's reader describing a row to the content. Tests that
// call Content::make with a hand-built ObjectDescription check the conversion alone.
class ObjectDetailContentTest : public velto::testing::ObjectDetailFixture {
protected:
    static Content load(const std::string& id) { return Content::load(*reader(), row(id)); }
};

// Removed and failed rows have ids prefixed "removed:" and "error:", yet their title and subtitle
// use the plain number. The subtitle is the section kind and the ID joined by a middle dot. Only
// the failed row carries an error, the reader's request message.
TEST_F(ObjectDetailContentTest, HeaderLineForEachKind) {
    struct Case {
        std::string row;
        std::string title;
        std::string subtitle;
        ChangeKind kind;
        std::string text;
        std::optional<std::string> error;
    };
    const std::string failed = "Jamf Pro API request failed (500): ";
    const std::vector<Case> cases{
        {"policies/4", "policies 4", "Policies \u00B7 ID 4", ChangeKind::new_, "New", std::nullopt},
        {"computers/4", "Mac-000004", "Computers \u00B7 ID 4", ChangeKind::changed, "Changed", std::nullopt},
        {"scripts/1", "Install tools 1", "Scripts \u00B7 ID 1", ChangeKind::unchanged, "Unchanged", std::nullopt},
        {"policies/removed:3", "policies 3", "Policies \u00B7 ID 3", ChangeKind::removed,
         "Removed since the previous backup", std::nullopt},
        {"policies/error:2", "policies 2", "Policies \u00B7 ID 2", ChangeKind::failed, "Not readable", failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Content content = load(c.row);
        EXPECT_EQ(content.header.title, c.title);
        EXPECT_EQ(content.header.subtitle, c.subtitle);
        EXPECT_EQ(content.header.change, c.kind);
        EXPECT_EQ(content.header.changeText, c.text);
        EXPECT_EQ(content.error, c.error);
    }
}

// An error set on a removed row does not turn its kind into failed: the header still says removed,
// and the error is shown next to it.
TEST_F(ObjectDetailContentTest, ARemovedRowWithAnErrorSaysRemovedAndShowsTheError) {
    BackupReader::Entry entry = row("policies/removed:2");
    entry.error = "Jamf Pro API request failed (500): ";
    const Content content = Content::load(*reader(), entry);
    EXPECT_EQ(content.header.change, ChangeKind::removed);
    EXPECT_EQ(content.header.changeText, "Removed since the previous backup");
    EXPECT_EQ(content.error, "Jamf Pro API request failed (500): ");
    // Described from the previous backup, with nothing to export or show raw.
    EXPECT_EQ(content.header.title, "policies 2");
    EXPECT_FALSE(content.lists.empty());
    EXPECT_TRUE(content.exports.empty());
    EXPECT_FALSE(content.canShowJSON);
}

// The content's changes follow the description's changes one for one and in order. A missing old
// or new value shows as a dash, and oldStruck is true exactly when an old value exists. For
// example, Asset tag goes from "pilot" to "campus", while Applications was added and has no old
// value.
TEST_F(ObjectDetailContentTest, TheChangesOfAChangedRowInOrder) {
    const auto shared = reader();
    const BackupReader::Entry entry = row("computers/4");
    const ObjectDescription description = shared->describe(entry);
    const Content content = Content::make(entry, description, {});
    ASSERT_EQ(content.changes.size(), description.changes.changes.size());
    ASSERT_GT(content.changes.size(), 10u);
    for (std::size_t i = 0; i < content.changes.size(); ++i) {
        const FieldChange& change = description.changes.changes[i];
        EXPECT_EQ(content.changes[i].path, change.path);
        EXPECT_EQ(content.changes[i].oldText, change.old.value_or("\u2014"));
        EXPECT_EQ(content.changes[i].newText, change.new_.value_or("\u2014"));
        EXPECT_EQ(content.changes[i].oldStruck, change.old.has_value());
    }
    const auto find = [&](const std::string& path, bool withOld) {
        return std::find_if(content.changes.begin(), content.changes.end(), [&](const Content::Change& c) {
            return c.path == path && c.oldStruck == withOld;
        });
    };
    const auto asset = find("Jamf Pro API \u203A General \u203A Asset tag", true);
    ASSERT_NE(asset, content.changes.end());
    EXPECT_EQ(asset->oldText, "pilot");
    EXPECT_EQ(asset->newText, "campus");
    const auto added = find("Jamf Pro API \u203A Applications", false);
    ASSERT_NE(added, content.changes.end());
    EXPECT_EQ(added->oldText, "\u2014");
    EXPECT_FALSE(content.changesMore);
    // An unchanged row and a new row both have no changes to show.
    EXPECT_TRUE(load("computers/1").changes.empty());
    EXPECT_TRUE(load("policies/4").changes.empty());
}

// The reader's omitted count of 12 becomes the line "… and 12 more". With nothing omitted,
// changesMore stays unset, as in the test above.
TEST_F(ObjectDetailContentTest, ChangesBeyondTheReadersLimitAreCounted) {
    ObjectDescription description;
    description.changes.changes = {{"Added", std::nullopt, "on"}, {"Removed", "off", std::nullopt}};
    description.changes.omitted = 12;
    const Content content = Content::make(row("computers/4"), description, {});
    ASSERT_EQ(content.changes.size(), 2u);
    EXPECT_EQ(content.changes[0].oldText, "\u2014");
    EXPECT_FALSE(content.changes[0].oldStruck);
    EXPECT_EQ(content.changes[1].newText, "\u2014");
    EXPECT_TRUE(content.changes[1].oldStruck);
    EXPECT_EQ(content.changesMore, "\u2026 and 12 more");
}

// Each list holds at most 500 entries, and its title keeps the full count. For 1200 entries, 700
// more are noted; for exactly 500, no more line; for 501, "1 more".
TEST_F(ObjectDetailContentTest, ListsShowAtMost500Rows) {
    const Content content = load("policies/1");
    struct Case {
        std::string title;
        std::string last;
        std::optional<std::string> more;
    };
    const std::vector<Case> cases{
        {"Scope: computers (1200)", "Mac 500", "\u2026 and 700 more"},
        {"Scope: computer groups (500)", "Group 500", std::nullopt},
        {"Scope: buildings (501)", "Building 500", "\u2026 and 1 more"},
    };
    ASSERT_EQ(content.lists.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        EXPECT_EQ(content.lists[i].title, cases[i].title);
        ASSERT_EQ(content.lists[i].entries.size(), 500u);
        EXPECT_EQ(content.lists[i].entries.back(), cases[i].last);
        EXPECT_EQ(content.lists[i].more, cases[i].more);
    }
}

// Scripts and configuration profiles each give exactly one code block with its copy title; a
// computer gives none.
TEST_F(ObjectDetailContentTest, TextBlocksWithTheirCopyTitles) {
    struct Case {
        std::string row;
        std::string title;
        std::string copyTitle;
        std::string text;
    };
    const std::vector<Case> cases{
        {"scripts/1", "Script", "Copy script", script("1")},
        {"scripts/2", "Script", "Copy script", script("2")},
        {"computerConfigurationProfiles/1", "Profile XML", "Copy profile xml", profileXML()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Content content = load(c.row);
        ASSERT_EQ(content.texts.size(), 1u);
        EXPECT_EQ(content.texts[0].title, c.title);
        EXPECT_EQ(content.texts[0].copyTitle, c.copyTitle);
        EXPECT_TRUE(content.texts[0].isCode);
        EXPECT_EQ(*content.texts[0].text, c.text);
    }
    EXPECT_TRUE(load("computers/1").texts.empty());
}

// The script menu entry and extension follow each script's shell, .sh for one and .zsh for the
// other. Profile 2 offers only JSON. Computers get a JSON export per stored variant. A package
// whose file is not in the backup is marked downloads. Removed and failed rows offer no exports.
TEST_F(ObjectDetailContentTest, ExportChoicesPerSection) {
    struct Choice {
        std::string menuText;
        std::string fileName;
        bool downloads = false;
        // The defaulted == lets a whole list of choices be compared at once, including the
        // downloads flag, which defaults to false.
        bool operator==(const Choice&) const = default;
    };
    struct Case {
        std::string row;
        std::vector<Choice> choices;
    };
    const std::vector<Case> cases{
        {"scripts/1", {{"Script (.sh)\u2026", "Install tools 1.sh"}, {"JSON\u2026", "Install tools 1.json"}}},
        {"scripts/2", {{"Script (.zsh)\u2026", "Install tools 2.zsh"}, {"JSON\u2026", "Install tools 2.json"}}},
        {"computerConfigurationProfiles/1",
         {{"Configuration profile (.mobileconfig)\u2026", "computerConfigurationProfiles 1.mobileconfig"},
          {"JSON\u2026", "computerConfigurationProfiles 1.json"}}},
        {"computerConfigurationProfiles/2", {{"JSON\u2026", "computerConfigurationProfiles 2.json"}}},
        {"computers/1",
         {{"JSON (Jamf Pro API)\u2026", "Mac-000001 (Jamf Pro API).json"},
          {"JSON (Classic API)\u2026", "Mac-000001 (Classic API).json"}}},
        {"policies/4", {{"JSON\u2026", "policies 4.json"}}},
        {"packages/1", {{"Package file\u2026", "Package-1.pkg"}, {"JSON\u2026", "packages 1.json"}}},
        {"packages/2",
         {{"Package file (not in this backup)\u2026", "Package-2.pkg", true}, {"JSON\u2026", "packages 2.json"}}},
        {"packageFiles/Package-1.pkg", {{"Package file\u2026", "Package-1.pkg"}}},
        {"packageFiles/error:Package-2.pkg", {{"Package file (not in this backup)\u2026", "Package-2.pkg", true}}},
        {"policies/removed:3", {}},
        {"policies/error:2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Content content = load(c.row);
        std::vector<Choice> choices;
        for (const auto& choice : content.exports) {
            choices.push_back({choice.menuText, choice.offer.fileName, choice.downloads});
        }
        EXPECT_EQ(choices, c.choices);
    }
}

// Each stored variant of a computer is one top node. Content::children opens a node one level
// down, and every child's id extends its parent's id.
TEST_F(ObjectDetailContentTest, TheOutlineOpensOneLevelAtATime) {
    const Content content = load("computers/1");
    ASSERT_EQ(content.outline.size(), 2u);  // one node per stored variant
    const Content::OutlineRow& top = content.outline.front();
    EXPECT_TRUE(top.openable);
    const auto children = Content::children(top);
    ASSERT_FALSE(children.empty());
    for (const auto& child : children) {
        EXPECT_TRUE(child.id.starts_with(top.id)) << child.id;
        EXPECT_TRUE(child.openable || child.value) << child.id;
    }

    // A node with an empty list of children is a leaf; a leaf without a value shows "—".
    ObjectDescription description;
    // "a" has an empty child list and is therefore a leaf that shows its value. "b" has neither a
    // value nor children and shows a dash. "c" opens to its one child and has no value of its own.
    description.outline = {{"a", "Empty list", "none", std::vector<ObjectDescription::OutlineNode>{}},
                           {"b", "Nothing", std::nullopt, std::nullopt},
                           {"c", "Map", std::nullopt, std::vector<ObjectDescription::OutlineNode>{{"c.d", "D", "1", {}}}}};
    const Content made = Content::make(row("computers/1"), description, {});
    ASSERT_EQ(made.outline.size(), 3u);
    EXPECT_FALSE(made.outline[0].openable);
    EXPECT_EQ(made.outline[0].value, "none");
    EXPECT_FALSE(made.outline[1].openable);
    EXPECT_EQ(made.outline[1].value, "\u2014");
    EXPECT_TRUE(made.outline[2].openable);
    EXPECT_FALSE(made.outline[2].value);
    const auto opened = Content::children(made.outline[2]);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].label, "D");
    EXPECT_EQ(opened[0].value, "1");
}

// limited keeps at most the given number of lines and marks a cut with an ellipsis. A newline
// after the sixth line does not count as a seventh line, and empty text stays empty. A line of
// 2*kLineBytes+10 bytes counts as three lines, so with 2 it is cut at 2*kLineBytes bytes and with
// 3 it is kept whole. In "cut", the two-byte é would straddle byte kLineBytes, so the cut falls
// before it, at kLineBytes-1 bytes.
TEST(ObjectDetailContentLimitTest, CellsKeepTheirLineLimits) {
    const std::string longLine(Content::kLineBytes * 2 + 10, 'x');
    const std::string cut = std::string(Content::kLineBytes - 1, 'y') + "\u00e9" + std::string(10, 'y');
    struct Case {
        std::string text;
        std::size_t lines;
        std::string shown;
    } cases[] = {
        {"one", 6, "one"},
        {"1\n2\n3\n4\n5\n6", 6, "1\n2\n3\n4\n5\n6"},
        {"1\n2\n3\n4\n5\n6\n", 6, "1\n2\n3\n4\n5\n6\n"},
        {"1\n2\n3\n4\n5\n6\n7", 6, "1\n2\n3\n4\n5\n6\u2026"},
        {"1\n2\n3\n4\n5", 4, "1\n2\n3\n4\u2026"},
        {"", 4, ""},
        // A long line wraps on: each kLineBytes of it is one line.
        {longLine, 2, longLine.substr(0, Content::kLineBytes * 2) + "\u2026"},
        {longLine, 3, longLine},
        // A cut never splits a character.
        {cut, 1, std::string(Content::kLineBytes - 1, 'y') + "\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Content::limited(c.text, c.lines), c.shown) << c.text.substr(0, 40) << " / " << c.lines;
    }
}

// A script of about 20 MB is cut to kLeafLines in the outline, both at the top and in a nested
// child: five newlines and an ellipsis. In the changes it is cut to kChangeLines, so the new text
// keeps three newlines.
TEST_F(ObjectDetailContentTest, ALargeValueIsCutInTheOutlineAndInTheChanges) {
    std::string script;
    while (script.size() < 20'000'000) script += "echo 'a line of a large script'\n";
    ObjectDescription description;
    description.outline = {{"s", "Script", script, std::nullopt},
                           {"m", "Map", std::nullopt, std::vector<ObjectDescription::OutlineNode>{{"m.s", "S", script, {}}}}};
    description.changes.changes = {FieldChange{"script", script, script + "echo\n"}};
    const Content content = Content::make(row("computers/1"), description, {});
    const std::string six = Content::limited(script, Content::kLeafLines);
    EXPECT_EQ(std::count(six.begin(), six.end(), '\n'), 5);
    EXPECT_TRUE(six.ends_with("\u2026"));
    EXPECT_EQ(content.outline[0].value, six);
    EXPECT_EQ(Content::children(content.outline[1]).at(0).value, six);
    ASSERT_EQ(content.changes.size(), 1u);
    EXPECT_EQ(content.changes[0].oldText, Content::limited(script, Content::kChangeLines));
    EXPECT_EQ(std::count(content.changes[0].newText.begin(), content.changes[0].newText.end(), '\n'), 3);
}

// A description with nothing but a title and a kind still gives a header whose subtitle joins that
// kind with the row's ID. Every other section stays empty, while canShowJSON is still true for
// this row.
TEST_F(ObjectDetailContentTest, ADescriptionWithNothingShowsTheHeaderAlone) {
    ObjectDescription description;
    description.title = "Empty";
    description.kind = "Buildings";
    BackupReader::Entry entry = row("computers/1");
    const Content content = Content::make(entry, description, {});
    EXPECT_EQ(content.header.subtitle, "Buildings \u00B7 ID 1");
    EXPECT_TRUE(content.changes.empty() && content.facts.empty() && content.lists.empty() &&
                content.texts.empty() && content.outline.empty() && content.exports.empty());
    EXPECT_TRUE(content.canShowJSON);
}

}  // namespace
