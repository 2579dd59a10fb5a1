/*
 * Tests writeFileAtomically: the mode of the written file, replacement of an existing file, and
 * that a failed write leaves no temporary file behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "orlim/atomic_file.hpp"
#include "orlim/file_io.hpp"
#include "testsupport/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicFileWrite, WritesWithTheModeAskedWhateverTheUmask) {
    velto::testing::TempDir dir;
    // With umask 0 nothing is masked, so a 0600 result shows that the mode comes from the
    // argument.
    const mode_t old = ::umask(0);
    orlim::fileio::writeFileAtomically(dir.path() / "a.json", "{}", 0600);
    ::umask(old);
    EXPECT_EQ(modeOf(dir.path() / "a.json"), 0600u);
    EXPECT_EQ(orlim::fileio::readFile(dir.path() / "a.json"), "{}");
}

TEST(AtomicFileWrite, ReplacesAnEarlierFileWholeAndItsMode) {
    velto::testing::TempDir dir;
    const fs::path file = dir.path() / "a.json";
    std::ofstream(file) << "an older and longer content";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    orlim::fileio::writeFileAtomically(file, "new");
    EXPECT_EQ(orlim::fileio::readFile(file), "new");
    // The earlier file was 0604. Writing without a mode gives 0600, and listNames shows no
    // temporary file left beside it.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicFileWrite, AFailedRenameLeavesNoTemporaryFile) {
    velto::testing::TempDir dir;
    fs::create_directories(dir.path() / "taken" / "inner");
    // The target is a non-empty directory, so the final rename fails; the listing then shows
    // nothing but that directory.
    EXPECT_THROW(orlim::fileio::writeFileAtomically(dir.path() / "taken", "x"), fs::filesystem_error);
    EXPECT_EQ(orlim::fileio::listNames(dir.path()), std::vector<std::string>{"taken"});
    EXPECT_THROW(orlim::fileio::writeFileAtomically(dir.path() / "missing" / "a.json", "x"), fs::filesystem_error);
}

}  // namespace
