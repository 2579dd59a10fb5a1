/*
 * Tests fileio::renameNoReplace, which renames only to a name no entry holds and reports 0 or an
 * errno value. It also tests fileio::moveAside, which moves a file to a base name or, when that is
 * taken, to the base with "-2" and so on. moveAside returns the name used, or nothing when there
 * was no file to move.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "orlim/file_io.hpp"
#include "orlim/fs/rename_no_replace.hpp"
#include "testsupport/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

TEST(RenameNoReplace, MovesToAFreeNameAndRefusesATakenOne) {
    velto::testing::TempDir dir;
    writeText(dir.path() / "a", "a");
    writeText(dir.path() / "b", "b");
    // "b" is taken, so the rename is refused with EEXIST and "b" keeps its content.
    EXPECT_EQ(orlim::fileio::renameNoReplace(dir.path() / "a", dir.path() / "b"), EEXIST);
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "b"), "b");
    EXPECT_EQ(orlim::fileio::renameNoReplace(dir.path() / "a", dir.path() / "c"), 0);
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "c"), "a");
    // "a" was already moved to "c", so there is nothing to rename and the answer is ENOENT.
    EXPECT_EQ(orlim::fileio::renameNoReplace(dir.path() / "a", dir.path() / "d"), ENOENT);
}

TEST(RenameNoReplace, ADanglingLinkTakesTheName) {
    velto::testing::TempDir dir;
    writeText(dir.path() / "a", "a");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "link");
    // A link whose target is missing still holds the name, so the rename gives EEXIST.
    EXPECT_EQ(orlim::fileio::renameNoReplace(dir.path() / "a", dir.path() / "link"), EEXIST);
}

TEST(RenameNoReplaceMoveAside, NumbersNamesThatAreTaken) {
    velto::testing::TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    const std::string base = file.string() + ".unreadable";
    writeText(file, "1");
    // The base name is free, so the first move takes it unchanged.
    EXPECT_EQ(orlim::fileio::moveAside(file, base), fs::path(base));
    writeText(file, "2");
    // The base is now taken, so the second move gets "-2" appended.
    EXPECT_EQ(orlim::fileio::moveAside(file, base), fs::path(base + "-2"));
    EXPECT_EQ(orlim::fileio::readFile(base), "1");
    EXPECT_EQ(orlim::fileio::readFile(base + "-2"), "2");
    // The file was moved and not rewritten, so there is nothing left at its name.
    EXPECT_EQ(orlim::fileio::moveAside(file, base), std::nullopt) << "nothing left to move";
}

}  // namespace
