#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "orlim/fs/folder_beneath.hpp"
#include "testsupport/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orlim::fileio::FileIoError;
using velto::testing::TempDir;

TEST(FolderBeneath, FoldersAreMadeOneByOneAndALinkOnTheWayIsRefused) {
    TempDir dir;
    fs::create_directories(dir.path() / "root");
    fs::create_directories(dir.path() / "outside");
    std::error_code error;
    EXPECT_TRUE(orlim::fileio::makeFoldersBeneath(dir.path() / "root", "a/b", error).valid());
    EXPECT_TRUE(fs::is_directory(dir.path() / "root/a/b"));

    fs::create_symlink(dir.path() / "outside", dir.path() / "root/link");
    EXPECT_FALSE(orlim::fileio::makeFoldersBeneath(dir.path() / "root", "link/c", error).valid());
    EXPECT_EQ(error, make_error_code(FileIoError::notRealFolder));
    EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

TEST(FolderBeneath, AFileReplacedInAnOpenFolderTakesAPlantedLinksPlaceWithoutWritingThroughIt) {
    TempDir dir;
    dir.write("outside", "not ours");
    fs::create_directories(dir.path() / "root");
    fs::create_symlink(dir.path() / "outside", dir.path() / "root/file");
    std::error_code error;
    const auto folder = orlim::fileio::makeFoldersBeneath(dir.path(), "root", error);
    ASSERT_TRUE(folder.valid());
    orlim::fileio::replaceFileAt(folder.get(), dir.path() / "root", "file", true, std::string_view("ours"));
    EXPECT_EQ(TempDir::read(dir.path() / "outside"), "not ours");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "root/file"));
    EXPECT_EQ(TempDir::read(dir.path() / "root/file"), "ours");

    EXPECT_EQ(::mkfifo((dir.path() / "root/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(orlim::fileio::openRegularAt(folder.get(), "fifo", error).valid()) << "refused, not waited on";
    EXPECT_EQ(error, make_error_code(FileIoError::notRegularFile));
    EXPECT_EQ(orlim::fileio::renameNoReplaceAt(folder.get(), "fifo", "file"), EEXIST);
}

}  // namespace
