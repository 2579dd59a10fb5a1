/*
 * Tests the folder-relative helpers, which work through folders opened under a root instead of
 * through whole paths. makeFoldersBeneath makes and opens folders level by level, refuses a link
 * on the way and can report the path it refused. Its result is then used through valid() and
 * get(). The helpers create hidden files, rename without replacing and replace a file in an open
 * folder without following a link at its name. They refuse a FIFO and remove a tree without going
 * through links. Rename and removal report 0 or an errno value.
 */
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
    // Both "a" and "a/b" are made, since neither existed.
    EXPECT_TRUE(orlim::fileio::makeFoldersBeneath(dir.path() / "root", "a/b", error).valid());
    EXPECT_TRUE(fs::is_directory(dir.path() / "root/a/b"));

    fs::create_symlink(dir.path() / "outside", dir.path() / "root/a/link");
    fs::path refused;
    // The link at "a/link" must stop the walk before "c" is made through it.
    EXPECT_FALSE(orlim::fileio::makeFoldersBeneath(dir.path() / "root", "a/link/c", error, &refused).valid());
    EXPECT_EQ(error, make_error_code(FileIoError::notRealFolder));
    EXPECT_EQ(refused, dir.path() / "root/a/link") << "the link itself is named";
    // The link leads here, and the folder stays empty, so nothing was created through the link.
    EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

TEST(FolderBeneath, ATemporaryTagNamesTheFirstTemporaryAndFilesMoveBetweenOpenFolders) {
    TempDir dir;
    std::error_code error;
    const auto from = orlim::fileio::makeFoldersBeneath(dir.path(), "from", error);
    const auto to = orlim::fileio::makeFoldersBeneath(dir.path(), "to", error);
    ASSERT_TRUE(from.valid() && to.valid());
    std::string created;
    // The tag gives the first name tried, and the name actually used comes back through `created`.
    const auto fd = orlim::fileio::createHiddenFileAt(from.get(), dir.path() / "from", "name", "tmp", 0600, created,
                                                      "create", "tag-1");
    EXPECT_EQ(created, ".name.tag-1.tmp");
    // Taken: a fresh random name instead.
    const auto second = orlim::fileio::createHiddenFileAt(from.get(), dir.path() / "from", "name", "tmp", 0600,
                                                          created, "create", "tag-1");
    // The tagged name is already taken, so a fresh random name is used instead of failing.
    EXPECT_NE(created, ".name.tag-1.tmp");

    // Moves the tagged file from one open folder to the other; 0 means success.
    EXPECT_EQ(orlim::fileio::renameNoReplaceAt(from.get(), ".name.tag-1.tmp", to.get(), "moved"), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "to/moved"));
    // "moved" now exists, so the second file is refused with EEXIST and not put over it.
    EXPECT_EQ(orlim::fileio::renameNoReplaceAt(from.get(), created, to.get(), "moved"), EEXIST);
}

TEST(FolderBeneath, AFileReplacedInAnOpenFolderTakesAPlantedLinksPlaceWithoutWritingThroughIt) {
    TempDir dir;
    dir.write("outside", "not ours");
    fs::create_directories(dir.path() / "root");
    fs::create_symlink(dir.path() / "outside", dir.path() / "root/file");
    std::error_code error;
    const auto folder = orlim::fileio::makeFoldersBeneath(dir.path(), "root", error);
    ASSERT_TRUE(folder.valid());
    // The name holds a link to a file outside the root. The new file must replace the link itself,
    // and the outside file keeps its text.
    orlim::fileio::replaceFileAt(folder.get(), dir.path() / "root", "file", true, std::string_view("ours"));
    EXPECT_EQ(TempDir::read(dir.path() / "outside"), "not ours");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "root/file"));
    EXPECT_EQ(TempDir::read(dir.path() / "root/file"), "ours");

    EXPECT_EQ(::mkfifo((dir.path() / "root/fifo").c_str(), 0600), 0);
    // Opening a FIFO normally blocks until a writer comes, so it must be refused by type rather
    // than waited on.
    EXPECT_FALSE(orlim::fileio::openRegularAt(folder.get(), "fifo", error).valid()) << "refused, not waited on";
    EXPECT_EQ(error, make_error_code(FileIoError::notRegularFile));
    // The two-argument form renames within one folder; "file" is taken, so the answer is EEXIST.
    EXPECT_EQ(orlim::fileio::renameNoReplaceAt(folder.get(), "fifo", "file"), EEXIST);
}

TEST(FolderBeneath, ATreeIsRemovedInItsOpenFoldersAndNothingALinkLeadsToGoes) {
    TempDir dir;
    dir.write("outside/kept", "not ours");
    dir.write("root/tree/a/b/file", "ours");
    dir.write("root/tree/top", "ours");
    fs::create_symlink(dir.path() / "outside", dir.path() / "root/tree/a/folder-link");
    fs::create_symlink(dir.path() / "outside/kept", dir.path() / "root/tree/file-link");
    ASSERT_EQ(::mkfifo((dir.path() / "root/tree/a/fifo").c_str(), 0600), 0);
    fs::create_directories(dir.path() / "root/tree/empty");
    dir.write("root/sibling", "stays");
    std::error_code error;
    const auto root = orlim::fileio::makeFoldersBeneath(dir.path(), "root", error);
    ASSERT_TRUE(root.valid());

    // The tree holds files, a FIFO, an empty folder and links to a folder and a file outside.
    // Every entry goes, and each link is removed as an entry without being followed.
    EXPECT_EQ(orlim::fileio::removeTreeAt(root.get(), "tree"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "root/tree")));
    EXPECT_EQ(TempDir::read(dir.path() / "outside/kept"), "not ours");
    EXPECT_EQ(TempDir::read(dir.path() / "root/sibling"), "stays");
    // A name that is already gone counts as done, which makes removal safe to repeat.
    EXPECT_EQ(orlim::fileio::removeTreeAt(root.get(), "tree"), 0) << "nothing there is no failure";

    // A link at the name itself is removed, not what it points at.
    fs::create_symlink(dir.path() / "outside", dir.path() / "root/tree");
    EXPECT_EQ(orlim::fileio::removeTreeAt(root.get(), "tree"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "root/tree")));
    EXPECT_EQ(TempDir::read(dir.path() / "outside/kept"), "not ours");

    // Nesting past the limit is refused, not followed down to the stack's end.
    fs::path deep = "deep";
    // The loop runs kMaxRemovedDepth + 1 times, so the tree is one level deeper than the limit.
    // For example, a limit of 3 would give deep/d/d/d/d.
    for (int i = 0; i <= orlim::fileio::kMaxRemovedDepth; ++i) deep /= "d";
    fs::create_directories(dir.path() / "root" / deep);
    EXPECT_EQ(orlim::fileio::removeTreeAt(root.get(), "deep"), ENAMETOOLONG);
    // The refused tree is left in place rather than followed down to the stack's end.
    EXPECT_TRUE(fs::exists(dir.path() / "root/deep"));
}

}  // namespace
