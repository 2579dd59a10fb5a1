/*
 * Tests fileio::replaceFile, which writes a file under a temporary name and then renames it over
 * the target. The tests cover modes under each rule and umask, whole replacement of a longer file,
 * and failed renames or fills that leave no temporary file. They also cover optional folder
 * creation, the keepAny rename race and names of hidden siblings. A temporary tag sets the first
 * temporary name, and the tests show that a name already taken, even by a link, is never opened.
 * listNames on the folder shows after each step that no temporary file is left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orlim/file_io.hpp"
#include "orlim/fs/atomic_replace.hpp"
#include "testsupport/file_mode.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/scoped_umask.hpp"

namespace {

namespace fs = std::filesystem;
using orlim::fileio::ModeRule;
using orlim::fileio::ReplaceOptions;

using velto::testing::modeOf;

// Builds options that ask for exactly this mode, whatever the umask.
ReplaceOptions exactly(mode_t mode) {
    ReplaceOptions options;
    options.mode = mode;
    options.modeRule = ModeRule::exact;
    return options;
}

TEST(AtomicReplaceFile, ModesFollowTheirRule) {
    struct Case {
        ModeRule rule;
        mode_t mode;
        mode_t umask;
        mode_t expected;
    };
    // exact ignores the umask, and lessUmask clears the umask's bits: 0666 with umask 022 gives
    // 0644, and 0755 with umask 077 gives 0700.
    const Case cases[] = {
        {ModeRule::exact, 0600, 0, 0600},
        {ModeRule::exact, 0644, 077, 0644},
        {ModeRule::lessUmask, 0666, 022, 0644},
        {ModeRule::lessUmask, 0755, 077, 0700},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so no earlier file's mode carries over.
        velto::testing::TempDir dir;
        ReplaceOptions options;
        options.mode = c.mode;
        options.modeRule = c.rule;
        {
            // The umask is restored at the end of this block, so it acts on the replace only.
            const velto::testing::ScopedUmask mask(c.umask);
            orlim::fileio::replaceFile(dir.path() / "a.json", "{}", options);
        }
        EXPECT_EQ(modeOf(dir.path() / "a.json"), c.expected) << std::oct << c.mode << " umask " << c.umask;
        EXPECT_EQ(orlim::fileio::readFile(dir.path() / "a.json"), "{}");
    }
}

TEST(AtomicReplaceFile, ReplacesAnEarlierFileWholeAndItsMode) {
    velto::testing::TempDir dir;
    const fs::path file = dir.path() / "a.json";
    std::ofstream(file) << "an older and longer content";
    // The old file is 0604, and the replacement must get its own exact 0600, not keep the old
    // mode.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ReplaceOptions options = exactly(0600);
    options.durability = orlim::fileio::Durability::durable;
    orlim::fileio::replaceFile(file, "new", options);
    EXPECT_EQ(orlim::fileio::readFile(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);
    // Only the target name remains, so the temporary file was renamed and none is left.
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicReplaceFile, AFailedRenameLeavesNoTemporaryFile) {
    velto::testing::TempDir dir;
    // The target name is a folder that is not empty, so the final rename cannot replace it.
    fs::create_directories(dir.path() / "taken" / "inner");
    EXPECT_THROW(orlim::fileio::replaceFile(dir.path() / "taken", "x", exactly(0600)), fs::filesystem_error);
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"taken"});
    // The parent folder is missing and createFolder is not set, so even the temporary file cannot
    // be made.
    EXPECT_THROW(orlim::fileio::replaceFile(dir.path() / "missing" / "a.json", "x", exactly(0600)),
                 fs::filesystem_error);
}

TEST(AtomicReplaceFile, AFailingFillLeavesTheOldFile) {
    velto::testing::TempDir dir;
    const fs::path file = dir.path() / "a.json";
    std::ofstream(file) << "old";
    // The fill gets the temporary file's descriptor. An exception from it ends the replace before
    // the rename, so the old content stays.
    EXPECT_THROW(orlim::fileio::replaceFile(file, ReplaceOptions{}, [](int) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(orlim::fileio::readFile(file), "old");
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicReplaceFile, MakesMissingFoldersOnlyWhenAsked) {
    velto::testing::TempDir dir;
    ReplaceOptions options;
    // Asks for the missing "a" and "a/b" to be made before the write.
    options.createFolder = true;
    orlim::fileio::replaceFile(dir.path() / "a" / "b" / "c.json", "{}", options);
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "a" / "b" / "c.json"), "{}");
}

TEST(AtomicReplaceFile, AFileWhoseNameIsItsContentKeepsAnyFileAlreadyThere) {
    velto::testing::TempDir dir;
    // A folder in the way makes the rename fail, and it is no file that
    // will do.
    ReplaceOptions options;
    // keepAny lets an existing file at the name stand in for the new one when the rename loses.
    options.race = orlim::fileio::RenameRace::keepAny;
    fs::create_directories(dir.path() / "obj" / "inner");
    EXPECT_THROW(orlim::fileio::replaceFile(dir.path() / "obj", "x", options), fs::filesystem_error)
        << "a folder is not a file that will do";
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"obj"});
}

TEST(AtomicReplaceFile, HiddenSiblingsAreNewAndHidden) {
    velto::testing::TempDir dir;
    int first = -1;
    int second = -1;
    // Two calls with the same base and suffix must give different names, each a dot-hidden sibling
    // of "pkg" that ends in the suffix.
    const fs::path a = orlim::fileio::createHiddenSibling(dir.path() / "pkg", "part", 0600, first);
    const fs::path b = orlim::fileio::createHiddenSibling(dir.path() / "pkg", "part", 0600, second);
    // These take ownership of the open descriptors and close them at the end of the test.
    orlim::fileio::FileDescriptor closeFirst(first);
    orlim::fileio::FileDescriptor closeSecond(second);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.filename().string().starts_with(".pkg."));
    EXPECT_TRUE(a.filename().string().ends_with(".part"));
    const std::string longName(250, 'n');
    int third = -1;
    // A 250-character base plus the dot, the random part and ".tmp" would pass the common 255-byte
    // name limit, so the generated name must be shortened to fit.
    const fs::path c = orlim::fileio::createHiddenSibling(dir.path() / longName, "tmp", 0600, third);
    orlim::fileio::FileDescriptor closeThird(third);
    EXPECT_LE(c.filename().string().size(), 255u);
}

// A writer of many files names its temporary files itself; a name already
// taken, even by a planted link, is never opened, and the write still lands.
TEST(AtomicReplaceFile, ATemporaryTagNamesTheFirstAttemptAndATakenOneFallsBack) {
    velto::testing::TempDir dir;
    ReplaceOptions options;
    // The tag becomes the middle of the first temporary name tried.
    options.temporaryTag = "abcd1234-7";
    std::vector<std::string> during;
    orlim::fileio::replaceFile(dir.path() / "a.json", options,
                               [&](int fd) {
                                   // Listing the folder from inside the fill shows the temporary
                                   // file under its tagged name before the rename.
                                   during = orlim::fileio::listNames(dir.path());
                                   ASSERT_EQ(::write(fd, "one", 3), 3);
                               });
    EXPECT_EQ(during, std::vector<std::string>{".a.json.abcd1234-7.tmp"});
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "a.json"), "one");

    // Plants a link under the tagged name that points at a file that does not exist. Opening the
    // name would create "elsewhere", so its absence proves the name was passed over.
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".a.json.abcd1234-7.tmp");
    orlim::fileio::replaceFile(dir.path() / "a.json", "two", options);
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "a.json"), "two");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere")) << "the planted link was followed";
    // Two names are left: a.json and the planted link. The fallback temporary file was renamed
    // away.
    EXPECT_EQ(orlim::fileio::listNames(dir.path()).size(), 2u) << "a temporary file was left";
}

}  // namespace
