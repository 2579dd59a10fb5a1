/*
 * These tests check that the explorer's open-window targets are saved and restored as a JSON
 * array, holding each target's encode() string in order. Loading gives an empty list when the file
 * is missing, is not JSON, or is not an array. It skips elements that fail to decode and keeps the
 * rest. A save that cannot write must not throw, and the list is then simply lost.
 */
#include "veltomodel/explorer_window_targets.hpp"

#include <gtest/gtest.h>

#include <orlim/json.hpp>
#include <testsupport/temp_dir.hpp>

namespace {

using namespace velto;
using velto::testing::TempDir;

// Targets that differ only in backupID, so order and skipping are easy to see.
ExplorerTarget target(const std::string& backupID) {
    return ExplorerTarget{"/srv/Backups", "jamf.example.com", backupID, std::nullopt};
}

class ExplorerWindowTargetsTest : public ::testing::Test {
protected:
    TempDir m_temp;
    std::filesystem::path file() const { return m_temp / "support" / "explorer-windows.json"; }
};

TEST_F(ExplorerWindowTargetsTest, SavedTargetsLoadInOrderFromAnArrayOfStoredForms) {
    const std::vector<ExplorerTarget> targets{target("2026-03-14T090000Z"), target("2026-03-13T090000Z")};
    ExplorerWindowTargets::save(file(), targets);
    EXPECT_EQ(ExplorerWindowTargets::load(file()), targets);
    const orlim::Json stored = orlim::parseJson(TempDir::read(file()));
    EXPECT_EQ(stored, orlim::Json::array({targets[0].encode(), targets[1].encode()}));
}

TEST_F(ExplorerWindowTargetsTest, AFileThatCannotBeReadGivesNone) {
    EXPECT_TRUE(ExplorerWindowTargets::load(file()).empty());
    // Plain text, an object and a bare string each count as unreadable, so no targets come back.
    for (const std::string text : {"not json", "{\"a\": 1}", "\"one\""}) {
        SCOPED_TRACE(text);
        m_temp.write("support/explorer-windows.json", text);
        EXPECT_TRUE(ExplorerWindowTargets::load(file()).empty());
    }
}

TEST_F(ExplorerWindowTargetsTest, EntriesThatDoNotDecodeAreSkipped) {
    // Mixes good targets with a string that fails to decode, a number and a path-like string; only
    // "a" and "b" survive.
    const orlim::Json stored = orlim::Json::array(
        {target("a").encode(), "{\"backupID\": 5}", 7, "../../etc", target("b").encode()});
    m_temp.write("support/explorer-windows.json", orlim::writeJson(stored, orlim::JsonLayout::Pretty));
    EXPECT_EQ(ExplorerWindowTargets::load(file()), (std::vector<ExplorerTarget>{target("a"), target("b")}));
}

TEST_F(ExplorerWindowTargetsTest, ASaveThatFailsLosesOnlyTheList) {
    // A file where the support folder should be makes the save's write fail.
    m_temp.write("support", "a file where the folder would go");
    EXPECT_NO_THROW(ExplorerWindowTargets::save(file(), {target("a")}));
    EXPECT_TRUE(ExplorerWindowTargets::load(file()).empty());
}

}  // namespace
