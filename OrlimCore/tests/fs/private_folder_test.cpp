/*
 * Tests the folder helpers that keep folders to the current user. makeMissingFolders creates only
 * the folders that are missing, each at 0700, and leaves existing ones as they are.
 * makePrivateFolder narrows an existing folder to 0700 and throws for a file. openPrivateFolder
 * creates or opens a folder only if it is a real folder at 0700, and refuses a shared folder, a
 * link or a file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "orlim/fs/private_folder.hpp"
#include "testsupport/file_mode.hpp"
#include "testsupport/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orlim::fileio::FileIoError;

using velto::testing::modeOf;

TEST(PrivateFolder, MissingFoldersAreMadeForTheUserAloneAndOthersLeftAlone) {
    velto::testing::TempDir dir;
    fs::create_directories(dir.path() / "open");
    fs::permissions(dir.path() / "open", fs::perms::all);
    // "open" already exists at 0777 and must keep that mode; only the new "a" and "a/b" are made
    // at 0700.
    orlim::fileio::makeMissingFolders(dir.path() / "open" / "a" / "b");
    EXPECT_EQ(modeOf(dir.path() / "open"), 0777u);
    EXPECT_EQ(modeOf(dir.path() / "open" / "a"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "open" / "a" / "b"), 0700u);
}

TEST(PrivateFolder, MakingAnExistingFolderPrivateNarrowsItAndRefusesAFile) {
    velto::testing::TempDir dir;
    fs::create_directories(dir.path() / "wide");
    fs::permissions(dir.path() / "wide", fs::perms::all);
    // Unlike making missing folders, this narrows an existing wide folder.
    orlim::fileio::makePrivateFolder(dir.path() / "wide");
    EXPECT_EQ(modeOf(dir.path() / "wide"), 0700u);
    std::ofstream(dir.path() / "file") << "x";
    try {
        orlim::fileio::makePrivateFolder(dir.path() / "file");
        FAIL() << "a file is no folder";
    } catch (const fs::filesystem_error& error) {
        // The refusal comes as a filesystem_error whose code is not_a_directory.
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
}

TEST(PrivateFolder, OpensOnlyARealFolderNoOneElseMayEnter) {
    velto::testing::TempDir dir;
    std::error_code error;
    // A folder that does not exist is created at 0700 and opened.
    EXPECT_TRUE(orlim::fileio::openPrivateFolder(dir.path() / "new", error).valid()) << error.message();
    EXPECT_EQ(modeOf(dir.path() / "new"), 0700u);

    fs::create_directories(dir.path() / "shared");
    fs::permissions(dir.path() / "shared", fs::perms::all);
    fs::create_directory_symlink(dir.path() / "new", dir.path() / "link");
    std::ofstream(dir.path() / "file") << "x";
    // A 0777 folder, a link to a private folder and a regular file all give notPrivateFolder.
    for (const char* name : {"shared", "link", "file"}) {
        EXPECT_FALSE(orlim::fileio::openPrivateFolder(dir.path() / name, error).valid()) << name;
        EXPECT_EQ(error, FileIoError::notPrivateFolder) << name;
    }
    // Only the last level is created, so a missing parent ends in no_such_file_or_directory.
    EXPECT_FALSE(orlim::fileio::openPrivateFolder(dir.path() / "missing" / "x", error).valid());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
